#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QtGlobal>
#include <concepts>
#include <functional>
#include <type_traits>
#include <typeinfo>
#include <utility>

// A fresh id for every callback made from a plain function: such callbacks are equal only to
// their own copies.
quint64 nextCacheCallbackId();

// An update callback of a result cache, with an identity so that a list can refuse duplicates
// (std::function has no equality) and an optional weak owner: once the owner is destroyed the
// callback does nothing, because a cache may refresh long after the reader that registered it.
//
// Two callbacks are equal when one is a copy of the other, when both bind the same member function
// to the same object, or when both are missing.
template<typename T>
class CacheCallback
{
public:
    using Function = std::function<void(const T &)>;

    // A missing callback.
    CacheCallback() = default;
    CacheCallback(std::nullptr_t) {} // NOLINT(google-explicit-constructor)

    template<typename F>
    requires std::invocable<F &, const T &> &&(!std::same_as<std::decay_t<F>, CacheCallback>)&&(
        !std::same_as<std::decay_t<F>, std::nullptr_t>)
        CacheCallback(F function) // NOLINT(google-explicit-constructor)
        : m_function(std::move(function))
        , m_id(nextCacheCallbackId())
    {}

    // A callback that does nothing once owner is destroyed (without an owner: a plain one).
    template<typename F>
    requires std::invocable<F &, const T &> CacheCallback(QObject *owner, F function)
        : m_function(std::move(function))
        , m_owner(owner)
        , m_hasOwner(owner != nullptr)
        , m_id(nextCacheCallbackId())
    {}

    // owner->method(value) while owner lives; equal to every other binding of the same method to
    // the same object.
    template<typename Owner, typename Arg>
    requires std::derived_from<Owner, QObject>
    static CacheCallback bind(Owner *owner, void (Owner::*method)(Arg))
    {
        CacheCallback callback;
        callback.m_function = [owner, method](const T &value) { (owner->*method)(value); };
        callback.m_owner = owner;
        callback.m_hasOwner = true;
        callback.m_boundTo = owner;
        callback.m_tag = QByteArray(typeid(Owner).name())
                         + QByteArray(reinterpret_cast<const char *>(&method), sizeof(method));
        return callback;
    }

    [[nodiscard]] bool isMissing() const { return !m_function; }
    explicit operator bool() const { return !isMissing(); }
    // False once the owner of a callback that has one is destroyed.
    [[nodiscard]] bool isAlive() const { return !m_hasOwner || !m_owner.isNull(); }

    // Calls the function unless it is missing or its owner is gone; true when it was called.
    bool operator()(const T &value) const
    {
        if (isMissing() || !isAlive())
            return false;
        m_function(value);
        return true;
    }

    bool operator==(const CacheCallback &other) const
    {
        return m_id == other.m_id && m_boundTo == other.m_boundTo && m_tag == other.m_tag
               && isMissing() == other.isMissing();
    }

private:
    Function m_function;
    QPointer<QObject> m_owner;
    bool m_hasOwner = false;
    quint64 m_id = 0;
    const void *m_boundTo = nullptr;
    QByteArray m_tag;
};
