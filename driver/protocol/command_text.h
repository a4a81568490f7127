// A command's bytes from its shape in the gate-kind table and the gate's fields.
#pragma once

#include <cstdint>

#include "base/text.h"
#include "gate/kinds.h"

namespace zeloe {

// The values of a shape's fields; the ones a shape does not name are not looked at.
struct CommandFields {
    const char* name = "";   // <n>
    const char* table = "";  // <t>
    uint16_t index = 0;      // <i>
    const char* value = "";  // <v>
    const char* text = "";   // <x>
    uint16_t end = 0;        // <e>
    uint16_t start = 0;      // <s>
};

// Appends the command to `text`. False when it did not fit: such a command must not be sent
// (the table's longest command is checked to fit the command buffer, so this never happens
// with the driver's own shapes and limits).
bool FormatCommand(const char* shape, const CommandFields& fields, TextBuilder& text);

}  // namespace zeloe
