// The base of the class library: objects, components with their published properties and events,
// window messages, and the errors the library raises.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace classlib {

class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject() = default;
};

// An event handler; Sender is the object whose event fired.
using TNotifyEvent = std::function<void(TObject* Sender)>;

// A window message as a message method receives it; Result is what the window procedure returns.
struct TMessage {
    UINT Msg;
    WPARAM WParam;
    LPARAM LParam;
    LRESULT Result;
};

// The base of the errors the library raises; what() is the text the error box shows. Not built on
// std::runtime_error: in a statically linked 32-bit program that class brings the library's whole
// copy-on-write string with it, several times the size of the rest of the error handling.
class Exception : public std::exception {
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// A stored form description that cannot be read or does not fit the form.
class EReadError : public Exception {
public:
    using Exception::Exception;
    // The message names the line of the description it is about: "Line 12: ...".
    EReadError(int line, const std::string& what) : Exception("Line " + std::to_string(line) + ": " + what) {}
};

// The system refused a resource the library asked for (a timer, a window).
class EOutOfResources : public Exception {
public:
    using Exception::Exception;
};

// The identifiers a form description may use for one kind of value (bsSingle, fsBold, clBlue, ...),
// each with the value it stands for.
template <typename T>
struct TIdentifier {
    const char* name;
    T value;
};

template <typename T, std::size_t N>
std::optional<T> LookupIdentifier(const std::array<TIdentifier<T>, N>& identifiers, const std::string& name) {
    for (const auto& identifier : identifiers)
        if (name == identifier.name)
            return identifier.value;
    return std::nullopt;
}

// One property value of a stored form description. Texts are already code page 949 bytes.
struct TPropertyValue {
    enum class Kind { Integer, Identifier, String, Set };
    Kind kind = Kind::Integer;
    std::int64_t integer = 0;
    std::string text;             // identifier or string
    std::vector<std::string> set; // identifiers of a set
    int line = 0;                 // where it stands in the description, for error messages

    int AsInteger(const std::string& property) const;
    bool AsBoolean(const std::string& property) const;
    const std::string& AsString(const std::string& property) const;
    const std::string& AsIdentifier(const std::string& property) const;
    const std::vector<std::string>& AsSet(const std::string& property) const;
    // An identifier of the table, as the value it stands for.
    template <typename T, std::size_t N>
    T AsIdentifier(const std::string& property, const std::array<TIdentifier<T>, N>& identifiers) const {
        if (auto found = LookupIdentifier(identifiers, AsIdentifier(property)))
            return *found;
        Invalid(property);
    }
    // A set of identifiers of the table, as their values combined.
    template <typename T, std::size_t N>
    T AsFlags(const std::string& property, const std::array<TIdentifier<T>, N>& identifiers) const {
        T flags = 0;
        for (const auto& name : AsSet(property)) {
            const auto flag = LookupIdentifier(identifiers, name);
            if (!flag)
                Invalid(property);
            flags |= *flag;
        }
        return flags;
    }
    // An EReadError naming the line and the property.
    [[noreturn]] void Invalid(const std::string& property) const;
};

// Something a form description can create, name and set properties of.
class TComponent : public TObject {
public:
    const std::string& Name() const { return name_; }
    void SetName(const std::string& name) { name_ = name; }

    // Set from a form description. An unknown name or an unfitting value raises EReadError.
    virtual void SetProperty(const std::string& property, const TPropertyValue& value);
    virtual void SetEvent(const std::string& event, TNotifyEvent handler, int line);

    bool Loading() const { return loading_; }
    void BeginLoading() { loading_ = true; }
    // Every property of the description is set: act on them together.
    virtual void Loaded() { loading_ = false; }

private:
    std::string name_;
    bool loading_ = false;
};

} // namespace classlib
