#pragma once

#include "call/call_context.h"
#include "crm/clients_on_site_bloc.h"
#include "elements/menu_tile.h"

#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

class ClientsOnSiteRepository;
class QVBoxLayout;
class UserRepository;

// One visitor: avatar, name or number, the page the visitor is on and the time on the site, and
// a call button; a click opens the action row under it.
class ClientOnSiteRow final : public QWidget
{
    Q_OBJECT

public:
    ClientOnSiteRow(std::shared_ptr<const ClientOnSite> client, const User &user,
                    const CallContext &context, const MenuTileActions &actions,
                    QWidget *parent = nullptr);

    void setExpanded(bool expanded);
    [[nodiscard]] bool isExpanded() const;
    [[nodiscard]] const ClientOnSite &client() const { return *m_client; }

Q_SIGNALS:
    void toggled(bool expanded);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::shared_ptr<const ClientOnSite> m_client;
    QWidget *m_actions = nullptr;
};

// The clients-on-site tab: the visitors on the customer's web site now, in the service's order.
// At most one row is open.
class ClientsOnSiteView final : public QWidget
{
    Q_OBJECT

public:
    ClientsOnSiteView(ClientsOnSiteRepository &repository, UserRepository &users,
                      CallContext context, MenuTileActions actions, QWidget *parent = nullptr);
    ~ClientsOnSiteView() override;

    [[nodiscard]] ClientsOnSiteBloc &bloc() const { return *m_bloc; }
    [[nodiscard]] QList<ClientOnSiteRow *> rows() const;
    [[nodiscard]] std::optional<int> openRow() const { return m_openRow; }

private:
    void render(const ClientsOnSiteState &state);
    void setPage(QWidget *page);
    QWidget *list(const ClientsOnSiteLoadedState &state);

    std::unique_ptr<ClientsOnSiteBloc> m_bloc;
    CallContext m_context;
    MenuTileActions m_actions;
    std::optional<ClientsOnSiteState> m_built;
    QPointer<QWidget> m_page;
    std::optional<int> m_openRow;
};
