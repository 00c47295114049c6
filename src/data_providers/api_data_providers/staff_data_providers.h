#pragma once

#include "api_data_provider.h"
#include "contact_book/employee.h"

#include <QCoro/QCoroTask>
#include <QList>

// The staff directory of the account ("getProjectStaffList" on "/tpx-api-v3"): the employees in
// the service's member order, the signed-in user's own entry moved first. Sets "auth-key" on this
// provider's client; one bad element fails the whole list.
class EmployeesAPIDataProvider final : public APIDataProvider
{
public:
    using APIDataProvider::APIDataProvider;
    QCoro::Task<QList<Employee>> getEmployeesList(qint64 projectId, QString sip, QString key,
                                                  qint64 staffId);
};

// The departments of the account ("getDepartments" on "/tpx-api-v3"), in the service's order.
class DepartmentsDataProvider final : public APIDataProvider
{
public:
    using APIDataProvider::APIDataProvider;
    QCoro::Task<QList<Department>> getDepartmentsList(qint64 projectId, QString sip, QString key);
};
