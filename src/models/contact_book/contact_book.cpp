/*
 * Filters the stored staff and department lists for display. Each filter that is set can drop an
 * entry, and what survives is copied into a new list in stored order, so the book itself stays
 * unchanged. An empty search or department set switches that filter off.
 */
#include "contact_book.h"

QList<Employee> ContactBook::getEmployees(const QString &search, bool onlyOnline,
                                          const QSet<QString> &onlyDepartments) const
{
    if (search.isEmpty() && !onlyOnline && onlyDepartments.isEmpty())
        return employeesFromStore;
    const QString needle = search.toLower();
    const bool withoutDepartment = onlyDepartments.contains(QStringLiteral("none"));
    QList<Employee> shown;
    for (const Employee &employee : employeesFromStore) {
        if (!search.isEmpty() && !employee.fio.toLower().contains(needle)
            && !employee.extensionNumber.contains(needle)
            && !employee.email.toLower().contains(needle))
            continue;
        if (onlyOnline && !employee.isOnline())
            continue;
        if (!onlyDepartments.isEmpty()) {
            // The chosen departments are alternatives: with "none" and "5" chosen, an employee
            // without departments or one in "5" passes, while one only in "7" is skipped.
            bool member = withoutDepartment && employee.departments.isEmpty();
            for (const QString &id : employee.departments)
                member = member || onlyDepartments.contains(id);
            if (!member)
                continue;
        }
        shown << employee;
    }
    return shown;
}

QList<Department> ContactBook::getDepartment(const QString &search) const
{
    if (search.isEmpty())
        return departmentsFromStore;
    const QString needle = search.toLower();
    QList<Department> shown;
    for (const Department &department : departmentsFromStore)
        if (department.name.toLower().contains(needle)
            || department.extensionNumber.contains(needle))
            shown << department;
    return shown;
}
