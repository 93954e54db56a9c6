// The label: one line of text on a form.
#pragma once

#include "classlib/Controls.h"

namespace classlib {

// A system static control, so that its text is the window text: screen readers and other programs
// read the label with GetWindowText. It sizes itself to its text on one line (AutoSize). Writing a
// text marks it for redrawing; it is drawn when the thread next takes its messages.
class TLabel : public TControl {
public:
    void SetAutoSize(bool autoSize);
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool transparent);

    void SetCaption(const std::string& caption) override;
    // AutoSize and Transparent, and those of every control.
    void SetProperty(const std::string& property, const TPropertyValue& value) override;
    void CreateHandle() override;
    void Loaded() override;

protected:
    void FontChanged() override;

private:
    void AdjustBounds();
    // Sizes the label to text, on one line, in its font.
    void AdjustBoundsTo(const std::string& text);

    bool autoSize_ = true;
    bool transparent_ = false;
};

} // namespace classlib
