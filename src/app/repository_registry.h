#pragma once

#include "storage/local_storage.h"

#include <QHash>
#include <functional>
#include <memory>
#include <typeindex>
#include <unordered_map>

class SettingsDataProvider;
class UserDataProvider;

// The repositories of the application by type: each is created at its first lookup over the one
// local storage and kept until the process ends. The user and settings stores are shared by all.
class RepositoryRegistry final
{
public:
    explicit RepositoryRegistry(std::shared_ptr<LocalStorage> storage);

    template <typename T>
    void registerLazy(std::function<std::shared_ptr<T>(RepositoryRegistry &)> creator)
    {
        m_creators[std::type_index(typeid(T))] = [creator](RepositoryRegistry &registry) {
            return std::static_pointer_cast<void>(creator(registry));
        };
    }

    // The repository of type T, created now if this is the first lookup; fails when none of
    // that type is registered.
    template <typename T>
    std::shared_ptr<T> get()
    {
        const std::type_index key(typeid(T));
        auto made = m_instances.find(key);
        if (made != m_instances.end())
            return std::static_pointer_cast<T>(made->second);
        auto creator = m_creators.find(key);
        if (creator == m_creators.end())
            throw std::logic_error("RepositoryRegistry: no repository of the requested type");
        auto instance = creator->second(*this);
        m_instances.emplace(key, instance);
        return std::static_pointer_cast<T>(instance);
    }

    template <typename T>
    [[nodiscard]] bool isCreated() const
    {
        return m_instances.count(std::type_index(typeid(T))) != 0;
    }

    [[nodiscard]] std::shared_ptr<LocalStorage> storage() const { return m_storage; }
    [[nodiscard]] std::shared_ptr<UserDataProvider> users() const { return m_users; }
    [[nodiscard]] std::shared_ptr<SettingsDataProvider> settings() const { return m_settings; }

private:
    std::shared_ptr<LocalStorage> m_storage;
    std::shared_ptr<UserDataProvider> m_users;
    std::shared_ptr<SettingsDataProvider> m_settings;
    std::unordered_map<std::type_index, std::function<std::shared_ptr<void>(RepositoryRegistry &)>>
        m_creators;
    std::unordered_map<std::type_index, std::shared_ptr<void>> m_instances;
};

// The application's registrations over storage.
std::unique_ptr<RepositoryRegistry> getRepositoryProviders(std::shared_ptr<LocalStorage> storage);
