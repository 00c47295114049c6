/*
 * Gives the kit tests a real window, pixel checks and a fixed language. KitWindow points the
 * shared display metrics and the UriHelper opener at itself, and its destructor takes both back,
 * so it must outlive the content under test. TestLanguage does the same for the shared translator,
 * loading a table from the resources and ending on English. The free functions render or grab
 * widgets, compare colours, and deliver events that a test cannot wait for in a running event
 * loop.
 */
#include "kit_test_support.h"

#include "kit/links/link_alert.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include "i18n/translator.h"
#include "kit/notices/snack_bar_host.h"
#include "kit/painting/display_metrics.h"

#include <QCoreApplication>
#include <QDir>
#include <QEnterEvent>
#include <QEvent>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>
#include <cstdlib>

void saveScreenshot(QWidget *widget, const QString &name)
{
    const QString dir = QCoreApplication::applicationDirPath() + u"/screenshots";
    QDir().mkpath(dir);
    const bool saved = widget->grab().save(dir + u'/' + name + u".png");
    EXPECT_TRUE(saved) << "screenshot " << name.toStdString();
}

QImage renderAlone(QWidget *widget)
{
    QImage image(widget->size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // DrawWindowBackground is left out of the flags, so whatever the widget does not paint keeps
    // the transparent fill.
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

bool sameRgb(QColor a, QColor b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

int countPixels(const QImage &image, const QColor &colour, int tolerance)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The alpha limit drops faint antialiased edges, because sameRgb ignores alpha. With
            // tolerance 8, a channel of 200 matches 192 to 208.
            if (c.alpha() >= 160 && sameRgb(c, colour, tolerance))
                ++n;
        }
    return n;
}

void flushDeletes()
{
    // processEvents() alone does not run deferred deletions here, so they are sent by type. The
    // second pass catches deletions requested while the events in between were handled.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void pointerEnters(QWidget *widget)
{
    const QPointF inside(widget->width() / 2.0, widget->height() / 2.0);
    QEnterEvent enter(inside, widget->mapTo(widget->window(), inside), widget->mapToGlobal(inside));
    QCoreApplication::sendEvent(widget, &enter);
}

KitWindow::KitWindow(int width, int height)
    : m_window(std::make_unique<QWidget>())
{
    m_window->setObjectName(QStringLiteral("kitWindow"));
    m_window->resize(width, height);
    QPalette pal = m_window->palette();
    pal.setColor(QPalette::Window, Qt::white);
    m_window->setPalette(pal);
    m_window->setAutoFillBackground(true);
    auto *column = new QVBoxLayout(m_window.get());
    column->setContentsMargins(0, 0, 0, 0);
    m_host = new SnackBarHost(m_window.get());
    column->addWidget(m_host);
    displayMetrics->setWindow(m_window.get());
    installLinkAlert();
    UriHelper::setOpener([this](const QUrl &url) {
        opened.push_back(url);
        return launcherAnswer;
    });
}

KitWindow::~KitWindow()
{
    // The opener captures this, so it goes first. The window is destroyed here rather than with
    // the members, so that flushDeletes() also clears what its destruction leaves pending.
    UriHelper::reset();
    displayMetrics->setWindow(nullptr);
    m_window.reset();
    flushDeletes();
}

void KitWindow::show(QWidget *content)
{
    m_host->setContent(content);
    m_window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(m_window.get(), 2000));
    QCoreApplication::processEvents();
}

void KitWindow::resize(int width, int height)
{
    m_window->resize(width, height);
    QCoreApplication::processEvents();
}

TestLanguage::TestLanguage()
{
    QFile file(QStringLiteral(":/assets/translations/kit-test.json"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject o = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_FALSE(o.isEmpty());
    QHash<QString, QString> table;
    for (auto it = o.begin(); it != o.end(); ++it)
        table.insert(it.key(), it.value().toString());
    translator->useTable(QStringLiteral("kit-test"), std::move(table));
}

TestLanguage::~TestLanguage()
{
    translator->setLanguage(QStringLiteral("en"));
}
