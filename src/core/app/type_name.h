#pragma once

#include <QString>
#include <typeinfo>

// The readable class name of a dynamic type ("CoreBloc"), without namespaces or template arguments.
QString typeName(const std::type_info &type);

template <typename T>
QString classNameOf(const T &object)
{
    return typeName(typeid(object));
}
