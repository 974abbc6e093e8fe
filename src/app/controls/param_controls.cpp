// Placeholder until the controls are built: every control draws nothing.
#include "app/controls/controls.hpp"

namespace app {

// These functions are also defined in param_control.cpp, name_field.cpp and typed_entry.cpp, so a
// program can link this set or those, not both.
ControlKind control_kind(const params::Param&) { return ControlKind::knob; }
float control_width(const params::Param&) { return 68.0f; }
// False tells the caller that no value changed.
bool param_control(EditorApp&, std::string_view, const params::Param&, Rgb, std::optional<std::string_view>) {
    return false;
}
bool knob(EditorApp&, std::string_view, const params::Param&, Rgb, std::string_view) { return false; }
void name_field(EditorApp&, std::string_view, float) {}
void set_param(EditorApp&, std::string_view, const params::Param&, int32_t) {}
void typed_entry_window(EditorApp&) {}
void commit_typed_entry(EditorApp&, const TypedEntry&) {}

}  // namespace app
