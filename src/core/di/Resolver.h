#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <typeinfo>

namespace quelt {

// Thrown by resolve<T>() when nothing is registered under T.
class NotRegisteredError : public std::runtime_error {
public:
    explicit NotRegisteredError(const std::type_index &type, const std::string &name = {})
        : std::runtime_error(std::string("No registration for type ") + type.name()
                             + (name.empty() ? std::string() : " named \"" + name + "\"")),
          m_type(type), m_name(name)
    {
    }
    std::type_index type() const { return m_type; }
    // The name looked up, empty for a lookup by type alone.
    const std::string &name() const { return m_name; }

private:
    std::type_index m_type;
    std::string m_name;
};

// Thrown when a type is registered a second time; the first registration
// stays in place.
class AlreadyRegisteredError : public std::logic_error {
public:
    explicit AlreadyRegisteredError(const std::type_index &type, const std::string &name = {})
        : std::logic_error(std::string("Type already registered: ") + type.name()
                           + (name.empty() ? std::string() : " named \"" + name + "\""))
    {
    }
};

// How views and services find shared services by type. Keys are exact types:
// an object registered under an interface is found only under that interface.
class Resolver {
public:
    virtual ~Resolver() = default;

    template <typename T>
    std::shared_ptr<T> resolve()
    {
        return std::static_pointer_cast<T>(resolveErased(std::type_index(typeid(T))));
    }

    // Null when T has no registration. Any other failure (say, a lazy
    // factory that throws) propagates.
    template <typename T>
    std::shared_ptr<T> resolveOrNull()
    {
        try {
            return resolve<T>();
        } catch (const NotRegisteredError &error) {
            if (error.type() == std::type_index(typeid(T)))
                return nullptr;
            throw;
        }
    }

    template <typename T>
    bool isRegistered() const
    {
        return isRegisteredErased(std::type_index(typeid(T)));
    }

protected:
    // The instance under `type`; throws NotRegisteredError when there is none.
    virtual std::shared_ptr<void> resolveErased(const std::type_index &type) = 0;
    virtual bool isRegisteredErased(const std::type_index &type) const = 0;
};

} // namespace quelt
