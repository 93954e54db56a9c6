/*
 * Turns the text of a form description into a tree of objects in one forward pass, by recursive
 * descent. ParseFormDescription drops a byte order mark and hands the rest to a Parser, whose
 * Document reads a single root object; Object calls itself for nested objects and Value for the
 * right side of each property. The methods share one cursor and one line number, and the first
 * text that does not fit raises EReadError with that line.
 */
#include "classlib/FormReader.h"

#include "platform/KoreanText.h"

#include <windows.h>

#include <cctype>

namespace classlib {

namespace {

// Converts by way of UTF-16. Each conversion is called twice, first without a buffer to learn the
// length and then to fill a string of that size. MB_ERR_INVALID_CHARS makes malformed UTF-8 fail
// instead of passing as replacement characters.
std::string Utf8ToCodePage949(std::string_view utf8, int line) {
    // MultiByteToWideChar fails on a length of 0, so without this an empty caption would be
    // reported as bad UTF-8.
    if (utf8.empty())
        return {};
    const int wideLength =
        ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (wideLength <= 0)
        throw EReadError(line, "a string is not UTF-8");
    std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), wideLength);
    BOOL lossy = FALSE;
    const int length =
        ::WideCharToMultiByte(platform::KOREAN_CODE_PAGE, 0, wide.data(), wideLength, nullptr, 0, nullptr, &lossy);
    std::string text(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(platform::KOREAN_CODE_PAGE, 0, wide.data(), wideLength, text.data(), length, nullptr, &lossy);
    // lossy is set when a character had to be replaced by the default one; the load then fails
    // rather than keep a changed text.
    if (length <= 0 || lossy)
        throw EReadError(line, "a string has characters outside code page 949");
    return text;
}

class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    TObjectDescription Document() {
        TObjectDescription root = Object();
        SkipBlanks();
        if (position_ < text_.size())
            Fail("text after the last end");
        return root;
    }

private:
    [[noreturn]] void Fail(const std::string& what) const { throw EReadError(line_, what); }

    // Blanks within the line.
    void SkipSpaces() {
        while (position_ < text_.size() && (text_[position_] == ' ' || text_[position_] == '\t'))
            ++position_;
    }

    // Blanks and line breaks, between one header or property and the next.
    void SkipBlanks() {
        while (position_ < text_.size()) {
            const char c = text_[position_];
            // Lines are counted here and nowhere else, so the other methods must stop in front of
            // a line feed and leave it to this one.
            if (c == '\n')
                ++line_;
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
                break;
            ++position_;
        }
    }

    // Blanks up to the end of the line, and the line break: one property or header per line.
    void EndOfLine() {
        // The line feed itself stays unread, for SkipBlanks to count.
        SkipSpaces();
        if (position_ < text_.size() && text_[position_] == '\r')
            ++position_;
        if (position_ < text_.size() && text_[position_] != '\n')
            Fail("unexpected '" + std::string(1, text_[position_]) + "'");
    }

    // The cast is needed because bytes from 0x80 up are negative in a signed char, and isalnum is
    // undefined for such values.
    static bool IsNameCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

    std::string Name() {
        SkipSpaces();
        const std::size_t start = position_;
        while (position_ < text_.size() && IsNameCharacter(text_[position_]))
            ++position_;
        if (start == position_ || std::isdigit(static_cast<unsigned char>(text_[start])) != 0)
            Fail("a name is missing");
        return std::string(text_.substr(start, position_ - start));
    }

    // A name with dots: Font.Height.
    std::string QualifiedName() {
        // A dot must touch the name before it, but Name skips blanks after it, so "Font. Height"
        // also reads as Font.Height.
        std::string name = Name();
        while (position_ < text_.size() && text_[position_] == '.') {
            ++position_;
            name += "." + Name();
        }
        return name;
    }

    void Expect(char c) {
        SkipSpaces();
        if (position_ >= text_.size() || text_[position_] != c)
            Fail(std::string("'") + c + "' expected");
        ++position_;
    }

    // Reads a header line, then entries until the matching end. The first word of an entry decides
    // what it is, so "end" and "object" cannot serve as property names.
    TObjectDescription Object() {
        SkipBlanks();
        TObjectDescription object;
        object.line = line_;
        if (Name() != "object")
            Fail("'object' expected");
        object.name = Name();
        Expect(':');
        object.className = Name();
        EndOfLine();
        for (;;) {
            SkipBlanks();
            if (position_ >= text_.size())
                Fail("'end' missing for " + object.name);
            const std::size_t start = position_;
            const int line = line_;
            const std::string name = QualifiedName();
            if (name == "end") {
                EndOfLine();
                return object;
            }
            if (name == "object") {
                // Goes back to the start of the word, since the nested call reads its header from
                // "object" on. The line number needs no reset: a name never crosses a line break.
                position_ = start;
                object.children.push_back(Object());
                continue;
            }
            Expect('=');
            TPropertyValue value = Value();
            value.line = line;
            EndOfLine();
            object.properties.emplace_back(name, std::move(value));
        }
    }

    // The first character picks the kind: a quote starts a string, a bracket a set, a minus or
    // digit an integer, and the rest must be an identifier. True and FormShow therefore both
    // arrive as identifiers, and the receiver gives them their meaning.
    TPropertyValue Value() {
        SkipSpaces();
        if (position_ >= text_.size() || text_[position_] == '\r' || text_[position_] == '\n')
            Fail("a value is missing");
        TPropertyValue value;
        const char c = text_[position_];
        if (c == '\'') {
            value.kind = TPropertyValue::Kind::String;
            value.text = Utf8ToCodePage949(QuotedString(), line_);
        } else if (c == '[') {
            value.kind = TPropertyValue::Kind::Set;
            ++position_;
            SkipSpaces();
            // An empty set is settled before the loop, because Name fails on a bracket. For the
            // same reason "[biHelp,]" is refused.
            if (position_ < text_.size() && text_[position_] == ']') {
                ++position_;
                return value;
            }
            for (;;) {
                value.set.push_back(Name());
                SkipSpaces();
                if (position_ < text_.size() && text_[position_] == ']') {
                    ++position_;
                    return value;
                }
                Expect(',');
            }
        } else if (c == '-' || std::isdigit(static_cast<unsigned char>(c)) != 0) {
            value.kind = TPropertyValue::Kind::Integer;
            value.integer = Integer();
        } else {
            value.kind = TPropertyValue::Kind::Identifier;
            value.text = Name();
        }
        return value;
    }

    std::string QuotedString() {
        std::string text;
        ++position_; // the opening quote
        for (;;) {
            if (position_ >= text_.size() || text_[position_] == '\n')
                Fail("a string is not closed");
            const char c = text_[position_++];
            if (c != '\'') {
                // Bytes are copied as they are; the caller converts the finished string from
                // UTF-8.
                text += c;
            } else if (position_ < text_.size() && text_[position_] == '\'') {
                // A quote followed by another stands for one: 'It''s' gives It's. A quote followed
                // by anything else closes the string.
                text += '\'';
                ++position_;
            } else {
                return text;
            }
        }
    }

    std::int64_t Integer() {
        const bool negative = text_[position_] == '-';
        if (negative)
            ++position_;
        const std::size_t start = position_;
        std::int64_t number = 0;
        while (position_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[position_])) != 0) {
            // Tested before each further digit, so the number is at most 34359738352 when
            // multiplied and the result at most 343597383529, far within 64 bits. Values beyond 32
            // bits can still leave this method.
            if (number > 0x7FFFFFFFLL * 16)
                Fail("a number is too large");
            number = number * 10 + (text_[position_++] - '0');
        }
        if (start == position_)
            Fail("a number is missing");
        if (position_ < text_.size() && IsNameCharacter(text_[position_]))
            Fail("a number runs into a name");
        return negative ? -number : number;
    }

    // Only a view: the caller's text must outlive the parse. The finished tree holds its own
    // strings.
    std::string_view text_;
    std::size_t position_ = 0;
    int line_ = 1;
};

} // namespace

TObjectDescription ParseFormDescription(std::string_view text) {
    // A byte order mark, which editors may put in front of UTF-8 text.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    return Parser(text).Document();
}

} // namespace classlib
