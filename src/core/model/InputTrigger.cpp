/*
 * Builds, renders, classifies and hashes the pair of input and modifiers that fires a rule. The
 * public constructor normalises the modifiers of a key input, while stored() goes through the
 * tagged constructor and keeps them untouched. The predicates and the hash read only these two
 * fields.
 */
#include "InputTrigger.h"

#include "KeyCodeCatalog.h"
#include "support/Hashing.h"

namespace brindlewave {

InputTrigger::InputTrigger(TriggerInput input, ModifierMask modifiers)
    : input(input)
    , modifiers(modifiers) {
    if (const TriggerInput::Key* key = input.asKey()) {
        // The parameter hides the member of the same name, so the result must be assigned through
        // this->.
        this->modifiers = modifiers.strippingIntrinsicModifier(key->keyCode);
    }
}

InputTrigger InputTrigger::stored(TriggerInput input, ModifierMask modifiers) {
    return InputTrigger(StoredTag{}, input, modifiers);
}

std::string InputTrigger::displayString(KeyNameStyle style) const {
    const std::string name = input.displayName(style);
    return input.asKey() != nullptr ? modifiers.withKeyName(name, style)
                                    : modifiers.withPointerInputName(name, style);
}

bool InputTrigger::isPanicShortcut() const {
    const TriggerInput::Key* key = input.asKey();
    return key != nullptr && key->keyCode == 53 &&
           modifiers.contains({ModifierMask::control, ModifierMask::option, ModifierMask::command});
}

bool InputTrigger::isUnmodifiedLeftClick() const {
    const TriggerInput::MouseButton* button = input.asMouseButton();
    return button != nullptr && button->buttonNumber == 0 && modifiers.rawValue == 0;
}

} // namespace brindlewave

// Combines the same two fields that equality compares, so equal triggers hash alike.
size_t std::hash<brindlewave::InputTrigger>::operator()(
    const brindlewave::InputTrigger& trigger) const noexcept {
    return brindlewave::Hasher()
        .combine(trigger.input)
        .combine(trigger.modifiers.rawValue)
        .finalize();
}
