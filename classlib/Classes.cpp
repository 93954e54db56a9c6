#include "classlib/Classes.h"

#include <limits>

namespace classlib {

void TPropertyValue::Invalid(const std::string& property) const {
    throw EReadError(line, "invalid value for property " + property);
}

int TPropertyValue::AsInteger(const std::string& property) const {
    if (kind != Kind::Integer || integer < std::numeric_limits<int>::min() || integer > std::numeric_limits<int>::max())
        Invalid(property);
    return static_cast<int>(integer);
}

bool TPropertyValue::AsBoolean(const std::string& property) const {
    if (kind == Kind::Identifier && text == "True")
        return true;
    if (kind == Kind::Identifier && text == "False")
        return false;
    Invalid(property);
}

const std::string& TPropertyValue::AsString(const std::string& property) const {
    if (kind != Kind::String)
        Invalid(property);
    return text;
}

const std::string& TPropertyValue::AsIdentifier(const std::string& property) const {
    if (kind != Kind::Identifier)
        Invalid(property);
    return text;
}

const std::vector<std::string>& TPropertyValue::AsSet(const std::string& property) const {
    if (kind != Kind::Set)
        Invalid(property);
    return set;
}

void TComponent::SetProperty(const std::string& property, const TPropertyValue& value) {
    throw EReadError(value.line, name_ + " has no property " + property);
}

void TComponent::SetEvent(const std::string& event, TNotifyEvent, int line) {
    throw EReadError(line, name_ + " has no event " + event);
}

} // namespace classlib
