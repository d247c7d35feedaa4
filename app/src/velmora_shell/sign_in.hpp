// The sign-in screen pieces: the full-window sign-in screen (a soft backdrop
// and, centred on it, a 380-point column with the brand header, the sign-in
// card and the personal-account notice), and the header alone, which the
// access gate also shows on its waiting and refusal screens.
//
// The gate owns the typed texts and the busy and error state; these pieces
// draw them, edit the two texts in place, place the keyboard focus between the
// two fields and tell the gate, once per frame, whether the user asked to sign
// in or to reset the password.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>
#include <imgui_internal.h>

#include "velmora_shell/color.hpp"
#include "velmora_shell/theme.hpp"
#include "velmora_shell/region.hpp"

namespace velmora_shell {

// The sign-in form, owned by the gate and edited by the card.
struct SignInFields {
  std::string email;
  std::string password;
  bool show_password = false;  // the password is shown in clear (the eye button)
  bool focus_given = false;    // the first field has had the keyboard focus once
};

// What the gate shows on the card this frame (read only).
struct SignInView {
  const Brand& brand;
  std::optional<std::string> error;  // the last sign-in error; shown when not blank
  bool busy = false;                 // a sign-in runs: "Connexion…", a spinner, no submission
};

// What the user asked for in a frame.
enum class SignInResult : std::uint8_t { Submit = 0, ForgotPassword = 1, Nothing = 255 };

// Ids of the two text fields (their text-edit state lives under these).
inline constexpr std::string_view sign_in_email_id = "velmora-shell-sign-in-email";
inline constexpr std::string_view sign_in_password_id = "velmora-shell-sign-in-password";
// Ids of the two layers every gate screen shows.
inline constexpr std::string_view centered_back_id = "velmora-shell-centered-back";
inline constexpr std::string_view centered_column_id = "velmora-shell-centered-column";
inline constexpr float column_width = 380.0f;

// A floating layer: a window without decoration, background or padding, placed
// at a point (its pivot there: (0, 0) top-left, (0.5, 0.5) centred), sized
// exactly or to its content, drawn above what came before it this frame.
struct Layer {
  std::string_view id;
  ImVec2 position;
  ImVec2 pivot{0.0f, 0.0f};
  std::optional<ImVec2> size;   // none: as large as its content
  std::optional<float> width;   // an exact width (with size none)
  bool interactable = true;
};
// Shows the layer with the body laid out in it, raises it to the top and
// returns its response (its rect, whether the pointer is over it).
Response show_layer(ImGuiContext* ctx, const Layer& layer, const std::function<void(Region&)>& body);
// The layer of the 380-point column, centred on the window.
Layer centered_column(ImGuiContext* ctx);

// What the backdrop covers and how it is tinted.
struct Backdrop {
  const ImRect& rect;
  const Palette& palette;
  const Brand& brand;
};
// Shows the layer and covers its rectangle with the backdrop in the theme's
// brand colour; the whole rectangle takes clicks, so nothing beneath gets them.
Response backdrop_area(const Layer& area, ImGuiContext* ctx, const Backdrop& backdrop);
// The backdrop layer "velmora-shell-centered-back" over the whole window, raised to the top.
void show_backdrop(ImGuiContext* ctx, const Palette& palette, const Brand& brand);

// The whole sign-in screen; call it once per frame while the gate shows it.
SignInResult sign_in(ImGuiContext* ctx, SignInFields& fields, const SignInView& view);
// Shows the 380-point column (header, then card) in its layer; returns the card's result.
SignInResult sign_in_area(const Layer& area, ImGuiContext* ctx, SignInFields& fields, const SignInView& view);

// The brand mark with its glow, the product name and the subtitle (when not
// empty), centred in a 380-point column, followed by a gap.
void centered_header(Region& region, const Brand& brand, std::string_view subtitle, const Palette& palette,
                     const Type& type);

// The card: the e-mail and password fields, the eye button, the session line
// with the forgotten-password link, the main button, the error line and the notice.
SignInResult sign_in_card(Region& region, SignInFields& fields, const SignInView& view);

// The colours a sign-in field takes.
struct SignInColors {
  const Palette& palette;
  Color brand;
};
// The response of a text field, and whether it lost the keyboard focus this frame.
struct FieldResponse {
  Response response;
  bool lost_focus = false;
};
// A one-line text field exactly on the rect, bound to the text, with the hint
// shown while it is empty; masked shows bullets instead of the text.
FieldResponse sign_in_field(Region& region, const SignInColors& colors, const ImRect& rect, std::string& text,
                            std::string_view id, std::string_view hint, bool masked);

// "Ton compte est personnel" and its warning, in a framed box.
void personal_notice(Region& region, const Brand& brand);

// The widget id of a text field named by a fixed text, whatever the id stack.
ImGuiID text_field_id(std::string_view id);
// Replaces the text-edit state ImGui keeps for the field by an empty one (no
// text, no cursor, no undo history), wiping its buffers first, and takes the
// keyboard focus away from it.
void forget_text_edit(ImGuiContext* ctx, std::string_view id);

// The rect with its corners on the nearest 1/32 of a point.
ImRect snap_rect(const ImRect& rect);

}  // namespace velmora_shell
