#pragma once

// Makes the link opener show its "Could not launch ..." message as an alert snack bar.
void installLinkAlert();
