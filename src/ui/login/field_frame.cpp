/*
 * Builds a labelled text field inside a given widget: a title, a bordered row with an optional
 * icon and the edit, and an error line below. build() creates and lays out the parts and returns
 * pointers to them, FocusRing restyles the row as the edit gains or loses focus, and setError()
 * shows or hides the last line.
 */
#include "login/field_frame.h"

#include "kit/painting/app_fonts.h"
#include "kit/painting/app_picture.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

// The #fieldRow selector keeps the border off the icon and the edit inside the row. Colours are
// written alpha first, so #61000000 is black at about 38 %.
const QString rowStyle = QStringLiteral(
    "#fieldRow { border: 1px solid #61000000; border-radius: 4px; background: white; }");
// Keyboard focus shows as a thicker green outline around the whole row.
const QString focusedRowStyle = QStringLiteral(
    "#fieldRow { border: 2px solid #4BAE50; border-radius: 4px; background: white; }");

// Follows the edit's focus on the row around it.
class FocusRing final : public QObject
{
public:
    FocusRing(QWidget *row, QObject *parent)
        : QObject(parent)
        , m_row(row)
    {}

protected:
    // Swaps the row's whole style sheet on a focus change, then passes the event on so the edit
    // still handles its focus.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
            const bool focused = event->type() == QEvent::FocusIn;
            m_row->setProperty("focusRing", focused);
            m_row->setStyleSheet(focused ? focusedRowStyle : rowStyle);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget *m_row;
};

} // namespace

// The owner must not have a layout yet, as the column becomes its layout. The widgets belong to
// the owner through their parents, so the returned struct frees nothing.
FieldFrame FieldFrame::build(QWidget *owner, const QString &label, const QString &hint,
                             int maxLength, const QString &iconAsset)
{
    FieldFrame f;
    auto *column = new QVBoxLayout(owner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto *title = new QLabel(label, owner);
    title->setObjectName(QStringLiteral("fieldLabel"));
    title->setFont(appFont(QStringLiteral("Roboto"), 12));
    title->setStyleSheet(QStringLiteral("color: #99000000;"));
    column->addWidget(title);

    f.row = new QWidget(owner);
    f.row->setObjectName(QStringLiteral("fieldRow"));
    // Lets a plain QWidget paint the border and background of its style sheet.
    f.row->setAttribute(Qt::WA_StyledBackground);
    f.row->setStyleSheet(rowStyle);
    auto *rowLayout = new QHBoxLayout(f.row);
    rowLayout->setContentsMargins(10, 4, 6, 4);
    // Without an icon the edit starts at the row's left margin; no gap is kept.
    if (!iconAsset.isEmpty())
        rowLayout->addWidget(
            AppPicture(iconAsset, 22, 22, QColor::fromRgba(0x99000000)).label(f.row));
    f.edit = new QLineEdit(f.row);
    f.edit->setObjectName(QStringLiteral("fieldEdit"));
    f.edit->setPlaceholderText(hint);
    f.edit->setMaxLength(maxLength);
    f.edit->setFrame(false);
    f.edit->setFont(appFont(QStringLiteral("Roboto"), 16));
    f.edit->setMinimumHeight(36);
    // The filter is a child of the edit it watches, so it is deleted together with it.
    f.edit->installEventFilter(new FocusRing(f.row, f.edit));
    rowLayout->addWidget(f.edit, 1);
    column->addWidget(f.row);

    f.error = new QLabel(owner);
    f.error->setObjectName(QStringLiteral("fieldError"));
    f.error->setFont(appFont(QStringLiteral("Roboto"), 12));
    f.error->setStyleSheet(QStringLiteral("color: #B3261E;"));
    // A hidden label takes no room in the layout, so the field grows only when an error appears.
    f.error->setVisible(false);
    column->addWidget(f.error);
    return f;
}

// An empty text clears the error and gives its space back.
void FieldFrame::setError(QLabel *error, const QString &text)
{
    error->setText(text);
    error->setVisible(!text.isEmpty());
}
