/*
 * Demangles a type's name and strips it to the bare class name: ns::Lazy<ns::App> becomes Lazy.
 */
#include "type_name.h"

#include <cxxabi.h>
#include <cstdlib>
#include <memory>

QString typeName(const std::type_info &type)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void *)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    QString name = QString::fromLatin1(status == 0 && demangled ? demangled.get() : type.name());
    // Cut first, so that a :: inside the arguments is not taken for the class's own scope.
    const qsizetype templateStart = name.indexOf(u'<');
    if (templateStart >= 0)
        name.truncate(templateStart);
    const qsizetype scope = name.lastIndexOf(u"::");
    if (scope >= 0)
        name = name.mid(scope + 2);
    return name;
}
