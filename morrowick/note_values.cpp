// TEMPORARY STUB
#include "note_values.h"
namespace morrowick {
const char* const* get_note_duration_strings() { static const char* const n[31] = {}; return n; }
}
