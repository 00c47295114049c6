#pragma once

#include "contact_book/client_editor_bloc.h"

#include <QHash>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class MiniCrmRepository;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// What the editor is opened for: edit (clientId), add a number (clientId and contact), or create
// (a template client without id).
struct ClientEditorArgs
{
    std::optional<qint64> clientId;
    std::optional<Client> templateClient;
    std::optional<ClientContact> contact;
    bool isDisabledSaveBtn = false;
    // After a save the page under the editor leaves too (the picker or the entry sheet it was
    // opened from); the main page never does.
    bool leaveOpener = false;
};

// The client editor page: the full name and up to 5 phones, e-mail addresses and messenger links,
// each checked as it is typed; "Save contact" saves through the state holder, then onSaved runs
// and the page leaves.
class ClientEditorView final : public QWidget
{
    Q_OBJECT
public:
    ClientEditorView(MiniCrmRepository &repository, ClientEditorArgs args,
                     std::function<void(const Client &)> onSaved = {}, QWidget *parent = nullptr);
    ~ClientEditorView() override;

    [[nodiscard]] ContactPageClientActionBloc &bloc() const { return *m_bloc; }
    [[nodiscard]] const QList<TextFieldData> &drafts() const { return m_drafts; }
    // The check of the save button (true: disabled).
    [[nodiscard]] bool isSavedBtnDisabled(bool isDisabled = false) const;

    // The e-mail pattern of the save button, with hyphens allowed in the domain.
    static bool emailMatches(const QString &text);
    // The error text of a direction's value (empty: none).
    static QString directionError(ClientContactType type, const QString &text);
    static QString nameError(const QString &text);

private:
    void render(const ContactPageClientActionState &state);
    void buildForm(const ContactPageClientActionLoadedState &state);
    void addDirectionField(QVBoxLayout *column, const ClientContact &direction);
    void forgetForm();
    void addRow(QVBoxLayout *column, ClientContactType type, int count);
    void runSaveCheck(bool isDisabled = false);
    void afterSave(const Client &client);

    std::unique_ptr<ContactPageClientActionBloc> m_bloc;
    ClientEditorArgs m_args;
    std::function<void(const Client &)> m_onSaved;
    QWidget *m_body = nullptr;
    QPointer<QWidget> m_page;
    // The fields live as long as the form is shown: a change of the client (a direction added or
    // deleted) moves them into the rebuilt form, so the one being typed in keeps its text, cursor,
    // undo and focus, and the form keeps its scroll position.
    QPointer<QLineEdit> m_name;
    QPointer<QLabel> m_nameError;
    struct DirectionField
    {
        QPointer<QLineEdit> field;
        QPointer<QLabel> error;
    };
    QHash<qint64, DirectionField> m_fields;
    bool m_nameMade = false;
    QString m_nameText;
    QList<TextFieldData> m_drafts;
    QPushButton *m_save = nullptr;
    std::optional<ContactPageClientActionState> m_built;
    std::optional<Client> m_formClient;
    bool m_left = false;
};
