#pragma once
// What the secure print panel's logic sees of its view and of the dialog's
// alerts: small handles that a Qt adapter or a test fake implements. The
// logic never holds a widget.

#include <string>

namespace qv::secureprint {

class CheckBoxControl {
public:
    virtual ~CheckBoxControl() = default;
    virtual void setTitle(const std::string& title) = 0;
    virtual bool isOn() const = 0;
    virtual void setOn(bool on) = 0;
    virtual void setEnabled(bool enabled) = 0;
};

class TextControl {
public:
    virtual ~TextControl() = default;
    virtual std::string text() const = 0;
    virtual void setText(const std::string& text) = 0;
    virtual void setEnabled(bool enabled) = 0;
};

// A disabled label shows its text in the disabled control text colour.
class LabelControl {
public:
    virtual ~LabelControl() = default;
    virtual void setText(const std::string& text) = 0;  // shown as plain text
    virtual void setEnabled(bool enabled) = 0;
};

// The panel's outlets; all set once the interface file is loaded.
struct Controls {
    CheckBoxControl* secureButton = nullptr;
    LabelControl* UsernameStatic = nullptr;
    TextControl* UsernameText = nullptr;
    LabelControl* JobnameStatic = nullptr;
    TextControl* JobnameText = nullptr;
    LabelControl* PasswordStatic = nullptr;
    TextControl* PasswordText = nullptr;

    bool complete() const {
        return secureButton && UsernameStatic && UsernameText && JobnameStatic && JobnameText && PasswordStatic &&
               PasswordText;
    }
};

// Modal alerts on the dialog's thread; texts are shown as plain text.
class Alerts {
public:
    virtual ~Alerts() = default;
    // Critical style, one default button.
    virtual void cautionAlert(const std::string& message, const std::string& informative) = 0;
    // Informational style, one "OK" button and a suppression check box;
    // true when the user ticked the box.
    virtual bool suppressibleAlert(const std::string& message, const std::string& informative) = 0;
};

}  // namespace qv::secureprint
