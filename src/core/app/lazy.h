#pragma once

#include <memory>

// A process-wide service created at its first use. The instance is deliberately never destroyed at
// exit: services own Qt objects that must not outlive the application object's teardown order.
// Tests replace the instance with reset().
template <typename T>
class Lazy final
{
public:
    T *operator->() { return &get(); }
    T &operator*() { return get(); }
    T &get()
    {
        if (!m_instance)
            m_instance = new T();
        return *m_instance;
    }
    [[nodiscard]] bool exists() const { return m_instance != nullptr; }
    // Drops the current instance; the next use creates a new one.
    void reset()
    {
        delete m_instance;
        m_instance = nullptr;
    }
    void replace(T *instance)
    {
        delete m_instance;
        m_instance = instance;
    }

private:
    T *m_instance = nullptr;
};
