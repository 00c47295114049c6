# The SIP user agent speaks over a secure WebSocket.
target_link_libraries(${TARGET} PUBLIC Qt6::WebSockets Qt6::Network QCoro6::WebSockets)
