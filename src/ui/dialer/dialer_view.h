#pragma once

#include "call/call_context.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <optional>

class QHBoxLayout;
class QScrollArea;

// The filter of typed and pasted dialer input: the value the field takes for the new text (and
// the caret in it; -1: no caret), or none when the filter fails and the old value stays.
struct DialerInput
{
    QString text;
    int caret = -1;
    bool operator==(const DialerInput &) const = default;
};
[[nodiscard]] std::optional<DialerInput> filterDialerInput(const QString &oldText,
                                                           const QString &newText, int newCaret);

// The number field: typed and pasted input pass the filter and are cut at 120 characters; texts
// appended by the keys are not. Enter places the call.
class NumTextField final : public QLineEdit
{
    Q_OBJECT

public:
    explicit NumTextField(QWidget *parent = nullptr);
    // Appends text as the keys do (no filter, no limit).
    void append(const QString &text);

    static constexpr int maxInput = 120;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void onEdited(const QString &text);
    QString m_lastText;
};

// One round key of the pad: its digit above its letters. A press appends the digit and sends it
// as a key tone; a long press appends the alternative (the key 0: "+") without a tone.
class NumberButton final : public QAbstractButton
{
    Q_OBJECT

public:
    NumberButton(QString value, QString alternative, bool alternativeOnLongPress,
                 QWidget *parent = nullptr);

    [[nodiscard]] QString value() const { return m_value; }
    [[nodiscard]] QSize sizeHint() const override;

    static constexpr int longPressMs = 500;

Q_SIGNALS:
    void keyPressed(const QString &value);
    void keyLongPressed(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_value;
    QString m_alternative;
    bool m_alternativeOnLongPress;
    QTimer m_longPress;
    bool m_longPressed = false;
};

// The dialer: the number field, the twelve-key pad and the controls row (Send SMS, call or hang
// up, delete). The typed number lives in the shared DialerBloc, so the dialer tab and the call
// screen's key pad show the same number.
class DialerView final : public QWidget
{
    Q_OBJECT

public:
    explicit DialerView(CallContext context, QWidget *parent = nullptr);

    [[nodiscard]] NumTextField *field() const { return m_field; }
    // The call key and Enter.
    void callAction();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void renderControls();
    void sendSms();
    // Shrinks the keys (down to 36 px) when the pad and the controls would not fit the height
    // left by the bars and banners above, so the call key is never scrolled away.
    void fitKeys();

    CallContext m_context;
    QScrollArea *m_scroll = nullptr;
    QList<NumberButton *> m_keys;
    QList<QHBoxLayout *> m_keyRows;
    NumTextField *m_field = nullptr;
    QWidget *m_controls = nullptr;
    QHBoxLayout *m_controlsRow = nullptr;
    QString m_controlsKind;
    QString m_reported;         // the number last reported to the state holder
    std::deque<QString> m_sent; // numbers reported to the state holder and not yet seen back
};
