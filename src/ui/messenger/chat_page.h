#pragma once

#include <QWidget>
#include <functional>

class ChatView;
class QLabel;
class QStackedLayout;
class QToolButton;
class QHBoxLayout;
class QTimer;

// The frame both chat pages share: a title bar (back, the client's name and number, the close
// check, the actions button), an optional strip under it, and a body that shows the loading
// view, the error page, a notice or the chat.
class ChatPageFrame : public QWidget
{
    Q_OBJECT
public:
    ChatPageFrame(bool smsMode, QWidget *parent = nullptr);

    [[nodiscard]] ChatView *chat() const { return m_chat; }
    [[nodiscard]] QLabel *nameLabel() const { return m_name; }
    [[nodiscard]] QLabel *numberLabel() const { return m_number; }
    [[nodiscard]] QToolButton *closeButton() const { return m_close; }
    [[nodiscard]] QToolButton *actionsButton() const { return m_actions; }
    [[nodiscard]] QWidget *strip() const { return m_strip; }
    [[nodiscard]] QWidget *shownBody() const;

    void showLoading();
    void showChat();
    void showError(std::function<void()> onReload);
    void showNotice(const QString &text);
    // Asks "Are you sure you want to end the conversation?"; yes runs onYes.
    void confirmClose(std::function<void()> onYes);
    // Leaves the page (pops its route).
    void leave();
    // The number a long press on the number line copies (as digits); empty: nothing to copy.
    void setCopyableNumber(const QString &number);
    // The client's name in the title bar, cut to the kit's name length for the window's width
    // (and cut again when the width changes), with tooltip over it; empty hides the line.
    void setTitle(const QString &name, const QString &tooltip);
    static constexpr int longPressMs = 500;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

    QHBoxLayout *stripRow() const { return m_stripRow; }

private:
    void setBody(QWidget *body);
    void showTitle();
    void fitTitle();

    ChatView *m_chat = nullptr;
    QLabel *m_name = nullptr;
    QLabel *m_number = nullptr;
    QToolButton *m_close = nullptr;
    QToolButton *m_actions = nullptr;
    QWidget *m_strip = nullptr;
    QHBoxLayout *m_stripRow = nullptr;
    QStackedLayout *m_body = nullptr;
    QWidget *m_extra = nullptr;
    bool m_chatShown = false;
    QString m_copyNumber;
    QString m_title;
    QTimer *m_longPress = nullptr;
};
