/*
 * Shows the messenger tab as one page at a time, picked by the kind of state the bloc reports:
 * loading, dialog list, no-integration page or error. render() keeps the current page when its
 * kind already fits and swaps it through setPage() otherwise. A click on a row goes from the list
 * page through its callback to openDialog(), which tells the bloc and pushes a chat over the tab;
 * the end of that chat sends a close event and a reload back. Page pushes and error notices wait
 * for the next event loop turn and check that the view still lives.
 */
#include "messenger/messenger_view.h"

#include "async/detach.h"
#include "config/app_config.h"
#include "helpers/transformer_helper.h"
#include "i18n/translator.h"
#include "kit/buttons/hyperlink_button.h"
#include "kit/buttons/primary_button.h"
#include "kit/navigation/navigator.h"
#include "kit/notices/snack_bar_alert.h"
#include "kit/pages/empty_page.h"
#include "kit/pages/error_page.h"
#include "kit/pages/loading_view.h"
#include "kit/painting/app_colors.h"
#include "kit/painting/app_fonts.h"
#include "kit/painting/app_icons.h"
#include "kit/painting/app_picture.h"
#include "messenger/messenger_chat_routes.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QString kFamily = QStringLiteral("Open Sans");
constexpr int kIcon = 40;

// Takes the bloc by value, so it lives in the coroutine frame until close() has finished and is
// freed there, when the view that handed it over may be gone.
QCoro::Task<> closeBloc(std::unique_ptr<MessengerBloc> bloc)
{
    co_await bloc->close();
}

// The integration icons, drawn once per name.
const QPixmap &iconFor(const QString &name, qreal ratio)
{
    // Kept for the whole run. The ratio is part of the key, so "sms" at scale 2 is stored as
    // "sms@2", apart from "sms@1". Use the returned reference at once, as paint() does: a later
    // insert may move the stored pixmaps.
    static QHash<QString, QPixmap> cache;
    const QString key = name + u'@' + QString::number(ratio);
    auto it = cache.find(key);
    if (it == cache.end()) {
        AppPicture picture = AppIcons::messenger(name);
        picture.width = kIcon;
        picture.height = kIcon;
        it = cache.insert(key, picture.pixmap(ratio));
    }
    return *it;
}

} // namespace

void MessengerDialogListModel::setDialogs(QList<MessengerDialog> dialogs)
{
    beginResetModel();
    m_dialogs = std::move(dialogs);
    endResetModel();
}

int MessengerDialogListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_dialogs.size());
}

QString MessengerDialogListModel::titleOf(const MessengerDialog &dialog)
{
    if (dialog.isSmsMessengerDialog())
        return TransformerHelper::prettyDirectionTransformer(dialog.phone);
    return dialog.fio.isEmpty() ? dialog.userName : dialog.fio;
}

QVariant MessengerDialogListModel::data(const QModelIndex &index, int role) const
{
    // A row past the end, such as row 5 after the list shrank to 3 dialogs, yields an empty value
    // instead of a read outside the list.
    if (!index.isValid() || index.row() >= m_dialogs.size())
        return {};
    const MessengerDialog &d = m_dialogs.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
        return titleOf(d);
    case SubtitleRole:
        return d.lastMessage;
    case WaitingRole:
        // The delegate reads this flag twice: true draws the red mark, false puts "You: " before
        // the message, so a row shows one or the other.
        return d.direction == MessengerDialogChatMessageDirection::fromClient;
    case IconRole:
        return d.isSmsMessengerDialog() ? QStringLiteral("sms") : d.integrationName;
    case Qt::ToolTipRole:
        return QVariant();
    default:
        return {};
    }
}

QSize MessengerDialogDelegate::sizeHint(const QStyleOptionViewItem &option,
                                        const QModelIndex &) const
{
    return {option.rect.width(), rowHeight};
}

void MessengerDialogDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect r = option.rect;
    if (option.state & QStyle::State_MouseOver)
        painter->fillRect(r, QColor::fromRgba(0x0A000000));
    // Icon, with the red mark while the client waits for an answer.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    // QRect::right() is the last pixel inside the rectangle. In a row at x 0 the icon covers 16 to
    // 55 and, with a row height of 76, starts 18 px from the top.
    const QRect icon(r.left() + 16, r.top() + (r.height() - kIcon) / 2, kIcon, kIcon);
    painter->drawPixmap(icon, iconFor(index.data(MessengerDialogListModel::IconRole).toString(),
                                      ratio));
    if (index.data(MessengerDialogListModel::WaitingRole).toBool()) {
        painter->setPen(Qt::white);
        painter->setBrush(QColor::fromRgba(AppColors::hangUpRed));
        // Starts 9 px before the icon's last pixel and is 12 px wide, so it covers x 46 to 57 and
        // sticks out 2 px.
        painter->drawEllipse(QRect(icon.right() - 9, icon.bottom() - 9, 12, 12));
    }
    const int left = icon.right() + 16;
    // For a row 360 px wide at x 0 the text starts at 71 and gets 359 - 16 - 71 = 272 px. The
    // floor of 10 keeps the width positive in a very narrow row.
    const int width = std::max(10, r.right() - 16 - left);
    // Title: one line, elided.
    QFont title = appFont(kFamily, 16, 400);
    painter->setFont(title);
    painter->setPen(QColor::fromRgba(AppColors::black85));
    const QFontMetrics tm(title);
    const QString titleText = tm.elidedText(
        index.data(MessengerDialogListModel::TitleRole).toString().simplified(), Qt::ElideRight,
        width);
    painter->drawText(QRect(left, r.top() + 10, width, tm.height()),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, titleText);
    // Subtitle: at most two lines; the manager's own last message starts with a green "You: ".
    const bool fromManager = !index.data(MessengerDialogListModel::WaitingRole).toBool();
    QFont sub = appFont(kFamily, 14, 400);
    painter->setFont(sub);
    const QFontMetrics sm(sub);
    // Empty while the client waits; its width is then 0, so the line arithmetic below holds for
    // both cases without a branch.
    QString prefix = fromManager ? i18n("You: ") : QString();
    const QString body = index.data(MessengerDialogListModel::SubtitleRole).toString().simplified();
    const int top = r.top() + 12 + tm.height();
    const int prefixWidth = sm.horizontalAdvance(prefix);
    if (!prefix.isEmpty()) {
        painter->setPen(QColor::fromRgba(AppColors::green));
        painter->drawText(QRect(left, top, prefixWidth, sm.height()),
                          Qt::AlignLeft | Qt::TextSingleLine, prefix);
    }
    painter->setPen(QColor::fromRgba(AppColors::black60));
    // First line after the prefix, the rest elided on the second line.
    QTextLayout layout(body, sub);
    // The layout just finds where the first line breaks; drawText() does the drawing. With 272 px
    // of text width and a 30 px prefix the first line may take 242 px, while the second starts
    // back at the left with all 272.
    layout.beginLayout();
    QTextLine first = layout.createLine();
    QString line1 = body;
    QString rest;
    if (first.isValid()) {
        first.setLineWidth(width - prefixWidth);
        line1 = body.mid(first.textStart(), first.textLength());
        rest = body.mid(first.textStart() + first.textLength());
    }
    layout.endLayout();
    painter->drawText(QRect(left + prefixWidth, top, width - prefixWidth, sm.height()),
                      Qt::AlignLeft | Qt::TextSingleLine, line1);
    if (!rest.isEmpty())
        painter->drawText(QRect(left, top + sm.height(), width, sm.height()),
                          Qt::AlignLeft | Qt::TextSingleLine,
                          sm.elidedText(rest.trimmed(), Qt::ElideRight, width));
    // Divider: one crisp pixel.
    painter->setRenderHint(QPainter::Antialiasing, false);
    // bottom() is the last pixel line of the row itself, 75 for a row at y 0, so the next row does
    // not paint over the divider.
    painter->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), QColor::fromRgba(AppColors::black12));
    painter->restore();
}

// Builds the widgets without content. setState() has to follow, as until then neither the list nor
// the empty page is hidden. The bloc is kept by reference and must outlive its use here.
MessengerLoadedPage::MessengerLoadedPage(MessengerBloc &bloc,
                                         std::function<void(const MessengerDialog &)> open,
                                         QWidget *parent)
    : QWidget(parent)
    , m_bloc(bloc)
{
    setObjectName(QStringLiteral("messengerLoadedPage"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(16, 4, 8, 4);
    m_count = new QLabel;
    m_count->setObjectName(QStringLiteral("messengerQueueCount"));
    m_count->setTextFormat(Qt::PlainText);
    m_count->setFont(appFont(kFamily, 16, 600));
    m_count->setWordWrap(true);
    m_count->setMinimumWidth(60);
    bar->addWidget(m_count, 1);
    QPointer<MessengerLoadedPage> self(this);
    m_take = new PrimaryButton(i18n("Take a dialog"), [self] {
        if (self)
            self->m_bloc.add(MessengerGetFreeDialogEvent{});
    });
    m_take->setObjectName(QStringLiteral("messengerTakeDialog"));
    bar->addWidget(m_take, 0, Qt::AlignRight | Qt::AlignVCenter);
    column->addLayout(bar);

    m_model = new MessengerDialogListModel(this);
    m_list = new QListView;
    m_list->setObjectName(QStringLiteral("messengerDialogList"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new MessengerDialogDelegate(m_list));
    m_list->setUniformItemSizes(true);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setMouseTracking(true);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // open gets a reference into the model's own list, which the next setDialogs() replaces. A
    // receiver that works later needs a copy, as openDialog() takes for its timer.
    connect(m_list, &QListView::clicked, this, [this, open](const QModelIndex &index) {
        if (index.isValid() && index.row() < m_model->dialogs().size())
            open(m_model->dialogs().at(index.row()));
    });
    column->addWidget(m_list, 1);
    m_empty = new EmptyPage(i18n("empty_messengers"));
    column->addWidget(m_empty, 1);
}

void MessengerLoadedPage::setState(const MessengerLoadedState &state)
{
    m_count->setText(i18n("New requests") + u": " + QString::number(state.dialogsWithoutManager));
    m_take->setEnabled(state.dialogsWithoutManager > 0);
    // The model reset below may move the view, so the offset (in pixels, through ScrollPerPixel)
    // is saved and put back. If the list got shorter, the scroll bar limits the value to its
    // range.
    const int scroll = m_list->verticalScrollBar()->value();
    m_model->setDialogs(state.dialogs);
    m_list->verticalScrollBar()->setValue(scroll);
    m_list->setVisible(!state.dialogs.isEmpty());
    m_empty->setVisible(state.dialogs.isEmpty());
}

// The bloc is built from m_deps, not from the moved-out deps, so m_deps must stay declared before
// m_bloc. users, repository and events are dereferenced here and may not be null.
MessengerView::MessengerView(MessengerDeps deps, QWidget *parent)
    : QWidget(parent)
    , m_deps(std::move(deps))
    , m_bloc(createBloc<MessengerBloc>(*m_deps.users, *m_deps.repository, *m_deps.events,
                                       m_deps.core))
{
    setObjectName(QStringLiteral("messengerView"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_bloc->bind(this, [this](const MessengerState &state) { render(state); });
    m_bloc->add(MessengerLoadEvent{});
}

MessengerView::~MessengerView()
{
    // Handlers may still run: the state holder goes once its close has completed.
    detach(closeBloc(std::move(m_bloc)), QStringLiteral("MessengerView:close"));
}

// Puts page in place of the current one and takes ownership through the layout. The old page is
// hidden at once but deleted later, because the change can start in one of its own buttons, such
// as the error page's retry, whose handler may still be running.
void MessengerView::setPage(QWidget *page)
{
    if (m_page) {
        m_page->hide();
        m_page->deleteLater();
    }
    m_page = page;
    layout()->addWidget(page);
}

void MessengerView::openDialog(const MessengerDialog &dialog)
{
    // Sent before the chat exists, so it needs a matching close event: at once when there is no
    // navigator, otherwise when the chat page is destroyed.
    m_bloc->add(MessengerOpenDialogChatEvent{dialog.id});
    QPointer<MessengerView> self(this);
    // render() also calls this while it handles a state, so the push waits for the next loop turn.
    // dialog is captured as a copy, since the caller's reference may be gone by then.
    QTimer::singleShot(0, this, [self, dialog] {
        if (!self)
            return;
        Navigator *navigator = Navigator::of(self);
        if (!navigator) {
            self->m_bloc->add(MessengerCloseDialogChatEvent{});
            return;
        }
        QWidget *chat
            = dialog.isSmsMessengerDialog()
                  ? messenger_routes::smsChatPage(self->m_deps, dialog.phone, dialog.googleClientId)
                  : messenger_routes::messengerChatPage(self->m_deps, dialog, self->m_bloc.get());
        // Tied to the page's destruction, so it does not matter how the chat was left. The load
        // after the close refreshes the list, whose last messages may have changed meanwhile. A
        // bloc already moved out by the destructor, or closed, gets no more events.
        QObject::connect(chat, &QObject::destroyed, self, [self] {
            if (self && self->m_bloc && !self->m_bloc->isClosed()) {
                self->m_bloc->add(MessengerCloseDialogChatEvent{});
                self->m_bloc->add(MessengerLoadEvent{});
            }
        });
        navigator->push(chat, dialog.isSmsMessengerDialog() ? messenger_routes::smsChat
                                                            : messenger_routes::messengerChat);
    });
}

namespace {

// Keeps its explanation as wide as the page allows, up to 400 px: a word-wrapped label would
// otherwise settle on a narrow column of its own choosing.
class NoNexaIdPage final : public QWidget
{
public:
    QLabel *text = nullptr;

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        // Leaves 16 px on both sides within limits: a page 300 px wide gives 268, one of 1000
        // gives 400, and one of 100 gives 100 rather than 68.
        QWidget::resizeEvent(event);
        if (text)
            text->setFixedWidth(std::clamp(width() - 32, 100, 400));
    }
};

} // namespace

QWidget *MessengerView::noNexaIdPage(qint64 projectId)
{
    auto *page = new NoNexaIdPage;
    // render() recognises the page by this name, as the class has no Q_OBJECT for qobject_cast to
    // use. The two spellings must stay equal, or the page is rebuilt on repeated states.
    page->setObjectName(QStringLiteral("messengerNoNexaId"));
    auto *column = new QVBoxLayout(page);
    column->setAlignment(Qt::AlignCenter);
    AppPicture mascot(QStringLiteral("assets/images/mibo/mibo_doesnt_know.svg"), 200);
    column->addWidget(mascot.label(), 0, Qt::AlignHCenter);
    auto *text = new QLabel(
        i18n("To get started with Calvora Chatvanta — activate at least one integration with the "
             "messenger in the Integrations section of Calvora: "));
    text->setObjectName(QStringLiteral("messengerNoNexaIdText"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    text->setFixedWidth(400);
    page->text = text;
    text->setFont(appFont(kFamily, 16));
    column->addWidget(text, 0, Qt::AlignHCenter);
    const QString base = appConfig->hasStage() ? appConfig->stage().webApplication : QString();
    const QString id = QString::number(projectId);
    const std::pair<const char *, const char *> links[] = {
        {"Telegram", "/project/custom_urls/messenger/telegram?project_id="},
        {"Viber", "/project/custom_urls/messenger/viber?project_id="},
        {"Messenger", "/project/custom_urls/messenger/facebookMessenger?project_id="},
    };
    for (const auto &[title, path] : links) {
        auto *link = new HyperlinkButton(QString::fromLatin1(title),
                                         base + QString::fromLatin1(path) + id,
                                         QColor::fromRgba(AppColors::green), 14);
        column->addWidget(link, 0, Qt::AlignHCenter);
    }
    return page;
}

void MessengerView::render(const MessengerState &state)
{
    // Stores the new state and hands back the former one, which the end of this method needs to
    // tell a first error from a repeated one.
    const std::optional<MessengerState> before = std::exchange(m_built, state);
    if (std::holds_alternative<MessengerLoadingState>(state)) {
        if (!qobject_cast<LoadingView *>(m_page.data()))
            setPage(new LoadingView);
        return;
    }
    if (const auto *loaded = std::get_if<MessengerLoadedState>(&state)) {
        // The cast gives null both for another kind of page and for no page. An existing list page
        // is reused, which keeps its scroll position between loaded states.
        auto *page = qobject_cast<MessengerLoadedPage *>(m_page.data());
        if (!page) {
            QPointer<MessengerView> self(this);
            page = new MessengerLoadedPage(*m_bloc, [self](const MessengerDialog &d) {
                if (self)
                    self->openDialog(d);
            });
            setPage(page);
        }
        page->setState(*loaded);
        return;
    }
    if (const auto *none = std::get_if<MessengerNoNexaIdState>(&state)) {
        if (!m_page || m_page->objectName() != u"messengerNoNexaId")
            setPage(noNexaIdPage(none->projectId));
        return;
    }
    if (const auto *open = std::get_if<MessengerRequestOpenDialogState>(&state)) {
        // Every request opens its dialog, also when the reload right after it replaces the state;
        // the list stays under the chat meanwhile.
        openDialog(open->dialog);
        // With a real page below, the work is done. With none, or just the loading page, control
        // goes on to the error page, whose retry loads the list.
        if (m_page && !qobject_cast<LoadingView *>(m_page.data()))
            return;
    }
    if (!qobject_cast<ErrorPage *>(m_page.data())) {
        QPointer<MessengerView> self(this);
        setPage(new ErrorPage(i18n(ErrorPage::sentence), [self] {
            if (self)
                self->m_bloc->add(MessengerLoadEvent{});
        }));
    }
    const auto *error = std::get_if<MessengerErrorState>(&state);
    // One notice per run of errors: error after error stays silent, while error, loading, error
    // shows two. An open request that came this far holds no error and leaves here too.
    if (!error || (before && std::holds_alternative<MessengerErrorState>(*before)))
        return;
    QPointer<MessengerView> self(this);
    const QString message = error->message;
    QTimer::singleShot(0, this, [self, message] {
        if (self)
            SnackBarAlert(self, message);
    });
}
