/*
 * Gets the name for log lines from the object through classNameOf().
 */
#include "bloc_base.h"

#include "app/type_name.h"

QString BlocBase::className() const
{
    return classNameOf(*this);
}
