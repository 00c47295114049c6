#pragma once

#include "contact_book/employee.h"
#include "mini_crm/client.h"

#include <QList>
#include <QSet>
#include <QString>

// The three lists of the contact book: the staff, the departments and the mini-CRM clients loaded
// so far. Never changed; a new book replaces it.
struct ContactBook
{
    QList<Employee> employeesFromStore;
    QList<Department> departmentsFromStore;
    ClientsData clientsData;

    // The employees matching every given filter, in the stored order: search (not trimmed) in the
    // name or e-mail (any case) or in the extension number; only those online; only members of
    // the departments ("none": those without a department).
    [[nodiscard]] QList<Employee> getEmployees(const QString &search = {}, bool onlyOnline = false,
                                               const QSet<QString> &onlyDepartments = {}) const;
    // The departments whose name (any case) or extension number holds search.
    [[nodiscard]] QList<Department> getDepartment(const QString &search = {}) const;

    friend bool operator==(const ContactBook &, const ContactBook &) = default;
};
