/*
 * Runs a private Dear ImGui context for tests. The constructor builds and styles the context, the
 * input setters write straight into its IO, and each frame call makes it current and runs one
 * NewFrame and Render pass around a body, so the draw data and the shell's journal can be read
 * afterwards. frame wraps the body in a full-screen borderless window at the origin. cliquer and
 * taper_touche press, draw, release and draw again, so a press and its release land in separate
 * frames.
 */
#include "harnais.hpp"

#include <imgui_internal.h>

#include "modele/marque.hpp"
#include "velmora_shell/polices.hpp"

namespace harnais {

velmora_shell::Brand marque_test() { return app::marque(); }

// The caller's current context is restored at the end, so building a harness does not replace it;
// only when none was current does the new context stay current.
Harnais::Harnais(Options options) : hote_(std::make_shared<HoteTest>()) {
  ImGuiContext* precedent = ImGui::GetCurrentContext();
  ctx_ = ImGui::CreateContext();
  ImGuiIO& io = ctx_->IO;
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.DisplaySize = options.taille;
  io.DeltaTime = static_cast<float>(pas_);
  io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  // An identity key map lets touche index KeysDown by the ImGuiKey value itself.
  for (int i = 0; i < ImGuiKey_COUNT; ++i) io.KeyMap[i] = i;
  velmora_shell::shell(ctx_).host = hote_;
  if (options.polices) {
    polices::installer(ctx_);
    velmora_shell::update_fonts(ctx_);
  } else {
    io.Fonts->AddFontDefault();
    io.Fonts->Build();
  }
  if (options.sombre.has_value()) {
    ImGui::SetCurrentContext(ctx_);
    velmora_shell::apply_style(ctx_, marque_test(), *options.sombre);
  }
  ImGui::SetCurrentContext(precedent != nullptr ? precedent : ctx_);
}

Harnais::~Harnais() {
  // The current pointer is cleared first when it is this context, so it does not point at a
  // destroyed context.
  if (ImGui::GetCurrentContext() == ctx_) ImGui::SetCurrentContext(nullptr);
  ImGui::DestroyContext(ctx_);
}

velmora_shell::ShellState& Harnais::etat() const { return velmora_shell::shell(ctx_); }

void Harnais::souris(ImVec2 pos) { ctx_->IO.MousePos = pos; }
void Harnais::bouton(bool appuye, int numero) { ctx_->IO.MouseDown[numero] = appuye; }
void Harnais::touche(ImGuiKey touche, bool appuyee) { ctx_->IO.KeysDown[touche] = appuyee; }

void Harnais::modificateurs(bool ctrl, bool shift, bool alt, bool super) {
  ImGuiIO& io = ctx_->IO;
  io.KeyCtrl = ctrl;
  io.KeyShift = shift;
  io.KeyAlt = alt;
  io.KeySuper = super;
}

void Harnais::saisir(std::string_view texte) { ctx_->IO.AddInputCharactersUTF8(std::string(texte).c_str()); }
void Harnais::avancer(double secondes) { pas_ = secondes; }

void Harnais::echelle(float pixels_par_point) {
  velmora_shell::FontRegistry& polices = etat().fonts;
  polices.raster_scale = pixels_par_point;
  polices.pending = polices.current;
  velmora_shell::update_fonts(ctx_);
}

void Harnais::frame_nue(const std::function<void()>& corps) {
  ImGui::SetCurrentContext(ctx_);
  // ImGui expects a positive DeltaTime, so a zero or negative step becomes 1e-6 s. A step set by
  // avancer lasts one frame only, then falls back to 1/60 s.
  ctx_->IO.DeltaTime = static_cast<float>(pas_ > 0.0 ? pas_ : 1e-6);
  pas_ = 1.0 / 60.0;
  ImGui::NewFrame();
  corps();
  ImGui::Render();
}

void Harnais::frame(const std::function<void()>& corps) {
  frame_nue([&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ctx_->IO.DisplaySize);
    // Zero padding puts the body's first cursor at the screen origin. It is popped right after
    // Begin, which reads it.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin("##harnais", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::PopStyleVar();
    corps();
    ImGui::End();
  });
}

// The mouse stays at pos afterwards, so callers move it away when hover would matter.
void Harnais::cliquer(ImVec2 pos, const std::function<void()>& corps) {
  souris(pos);
  bouton(true);
  frame(corps);
  bouton(false);
  frame(corps);
}

void Harnais::taper_touche(ImGuiKey t, const std::function<void()>& corps) {
  touche(t, true);
  frame(corps);
  touche(t, false);
  frame(corps);
}

const std::vector<velmora_shell::JournalEntry>& Harnais::journal() const { return etat().journal; }

// A match on either the label or the text is enough, and the entries are returned as copies.
std::vector<velmora_shell::JournalEntry> Harnais::trouver(velmora_shell::Role role, std::string_view texte) const {
  std::vector<velmora_shell::JournalEntry> out;
  for (const auto& e : journal()) {
    if (e.role == role && (e.label == texte || e.text == texte)) out.push_back(e);
  }
  return out;
}

int Harnais::repaints() const { return etat().repaint_requests; }

// The pointer belongs to the context and describes the last Render only; the next frame overwrites
// it.
ImDrawData* Harnais::dessin() const {
  ImGuiContext* precedent = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(ctx_);
  ImDrawData* d = ImGui::GetDrawData();
  ImGui::SetCurrentContext(precedent);
  return d;
}

}  // namespace harnais
