#pragma once

#include "crm/vantrel_info_crm_view.h"
#include "crm/vantrel_info_tpx_state.h"

#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

class QVBoxLayout;
class VantrelInfoTPXBloc;

// The visitor-insight panel of one web-site visitor: where the visitor is, with which browser,
// system and device, the calls of the period, the page the visitor is on or saw last, the
// campaign marks, the most visited pages and every visit. It asks for the data when it first
// draws and refreshes itself while the visitor is on the site.
class VantrelInfoTPXView final : public QWidget
{
    Q_OBJECT

public:
    // Where the panel stands: on a page of its own, or as a pane of the call screen, where its
    // empty state must leave room for the call's buttons.
    enum class Placement { Page, CallScreen };

    // number: the call's number on the call screen ("call" frames for it tell the client id).
    VantrelInfoTPXView(const CrmViewDeps &deps, QString clientId, std::optional<QString> number,
                       QWidget *parent = nullptr, Placement placement = Placement::Page);
    ~VantrelInfoTPXView() override;

    // The call screen's active call changed.
    void setInput(const QString &clientId, const std::optional<QString> &number);

    [[nodiscard]] VantrelInfoTPXBloc &bloc() const { return *m_bloc; }

private:
    void render(const VantrelInfoTPXState &state);
    // The page of state, whatever was drawn before.
    void draw(const VantrelInfoTPXState &state);
    void setPage(QWidget *page);
    QWidget *loadedPage(const VantrelInfoTPXLoadedState &state);
    [[nodiscard]] QWidget *noInfoPage() const;

    std::unique_ptr<VantrelInfoTPXBloc> m_bloc;
    QString m_clientId;
    Placement m_placement;
    std::optional<VantrelInfoTPXState> m_built;
    QPointer<QWidget> m_page;
};

// The visitor-insight page: the CRM caller card of the number (when there is one) above the
// visitor-insight panel of the client id.
struct VantrelInfoArgs
{
    QString clientId;
    std::optional<QString> number;
    std::optional<QString> id;
    std::optional<QString> leadId;
    std::optional<QString> externalId;
};

class VantrelInfoView final : public QWidget
{
    Q_OBJECT

public:
    VantrelInfoView(const CrmViewDeps &deps, const VantrelInfoArgs &args, QWidget *parent = nullptr);
    // The page as a route named "VantrelInfoView", titled "Vantrel info".
    static QWidget *route(const CrmViewDeps &deps, const VantrelInfoArgs &args);
};
