#include "protocol/command_text.h"

#include "protocol/exchange.h"

namespace zeloe {

static_assert(LongestCommand() < kCommandSize, "a command of the gate-kind table would not fit");

bool FormatCommand(const char* shape, const CommandFields& fields, TextBuilder& text) {
    for (;;) {
        const char* field;
        text.TextUntil(shape, '<', &field);
        if (*field != '<') break;
        switch (field[1]) {
            case 'n':
                text.Text(fields.name);
                break;
            case 't':
                text.Text(fields.table);
                break;
            case 'i':
                text.Decimal(fields.index);
                break;
            case 'v':
                text.Text(fields.value);
                break;
            case 'x':
                text.Text(fields.text);
                break;
            case 'e':
                text.Decimal(fields.end);
                break;
            case 's':
                text.Decimal(fields.start);
                break;
            default:
                return false;  // a shape with a field it has no value for
        }
        shape = field + 3;  // past '<', the code and '>'
    }
    return !text.Overflowed();
}

}  // namespace zeloe
