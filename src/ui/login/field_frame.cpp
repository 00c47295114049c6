#include "login/field_frame.h"

#include "kit/painting/app_fonts.h"
#include "kit/painting/app_picture.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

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
    f.row->setAttribute(Qt::WA_StyledBackground);
    f.row->setStyleSheet(QStringLiteral(
        "#fieldRow { border: 1px solid #61000000; border-radius: 4px; background: white; }"));
    auto *rowLayout = new QHBoxLayout(f.row);
    rowLayout->setContentsMargins(10, 4, 6, 4);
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
    rowLayout->addWidget(f.edit, 1);
    column->addWidget(f.row);

    f.error = new QLabel(owner);
    f.error->setObjectName(QStringLiteral("fieldError"));
    f.error->setFont(appFont(QStringLiteral("Roboto"), 12));
    f.error->setStyleSheet(QStringLiteral("color: #B3261E;"));
    f.error->setVisible(false);
    column->addWidget(f.error);
    return f;
}

void FieldFrame::setError(QLabel *error, const QString &text)
{
    error->setText(text);
    error->setVisible(!text.isEmpty());
}
