// The program inside the demo's app bundles: a window that shows the app's
// name and version, read from the bundle's Info.plist around the executable
// (Contents/MacOS/NAME), and that quits when it is closed or asked to
// (SIGTERM, as the quit script's stand-in sends, or SIGINT).
//   velmora_demo_app              inside a bundle
//   velmora_demo_app NAME VERSION anywhere else
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>
#include <plist/plist.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Set by the signal handler or the Quit button, and read by the render loop.
std::atomic<bool> quitter{false};

// Only sets the flag and wakes the wait in the loop, so a signal quits without waiting out the
// half-second timeout.
void sur_signal(int) {
  quitter.store(true);
  glfwPostEmptyEvent();
}

// Returns an empty string when the key is missing or is not a string. The copy libplist allocates
// is freed here.
std::string valeur(plist_t dict, const char* cle) {
  plist_t n = plist_dict_get_item(dict, cle);
  if (!n || plist_get_node_type(n) != PLIST_STRING) return {};
  char* s = nullptr;
  plist_get_string_val(n, &s);
  std::string r = s ? s : "";
  std::free(s);
  return r;
}

// Name and version of the bundle this executable lies in.
bool lire_bundle(std::string& nom, std::string& version) {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return false;
  // The executable sits in Contents/MacOS, so its grandparent is Contents.
  const auto contents = exe.parent_path().parent_path();
  std::ifstream f(contents / "Info.plist", std::ios::binary);
  if (!f) return false;
  const std::string octets((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  plist_t racine = nullptr;
  plist_from_memory(octets.data(), static_cast<uint32_t>(octets.size()), &racine);
  if (!racine) return false;
  if (plist_get_node_type(racine) == PLIST_DICT) {
    nom = valeur(racine, "CFBundleName");
    version = valeur(racine, "CFBundleShortVersionString");
  }
  plist_free(racine);
  // When the plist gives no name, the bundle folder's stem is used: ".../Foo.app/Contents" gives
  // "Foo".
  if (nom.empty()) nom = contents.parent_path().stem().string();
  return !nom.empty();
}

}  // namespace

int main(int argc, char** argv) {
  std::string nom, version;
  // Exactly two arguments bypass the bundle lookup.
  if (argc == 3) {
    nom = argv[1];
    version = argv[2];
  } else if (!lire_bundle(nom, version)) {
    std::fprintf(stderr, "velmora_demo_app : pas dans une app, et ni nom ni version donnés\n");
    return 2;
  }

  // Both signals share one handler with an empty mask and no flags.
  struct sigaction sa {};
  sa.sa_handler = sur_signal;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);

  if (!glfwInit()) {
    std::fprintf(stderr, "velmora_demo_app : pas d'affichage\n");
    return 1;
  }
  // A 3.2 core, forward-compatible context, which matches the "#version 150" the OpenGL backend is
  // given below.
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 2);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  const std::string titre = version.empty() ? nom : nom + " " + version;
  GLFWwindow* fenetre = glfwCreateWindow(520, 260, titre.c_str(), nullptr, nullptr);
  if (!fenetre) {
    glfwTerminate();
    std::fprintf(stderr, "velmora_demo_app : fenêtre impossible\n");
    return 1;
  }
  glfwMakeContextCurrent(fenetre);
  glfwSwapInterval(1);
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  // With no ini file name, ImGui saves no layout to disk.
  ImGui::GetIO().IniFilename = nullptr;
  ImGui::StyleColorsDark();
  ImGui_ImplGlfw_InitForOpenGL(fenetre, true);
  ImGui_ImplOpenGL3_Init("#version 150");

  while (!quitter.load() && !glfwWindowShouldClose(fenetre)) {
    // Waits at most half a second, so the quit flag is checked even when no event arrives.
    glfwWaitEventsTimeout(0.5);
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    const ImGuiViewport* vue = ImGui::GetMainViewport();
    // Pins the ImGui window to the whole viewport, so it fills the system window.
    ImGui::SetNextWindowPos(vue->Pos);
    ImGui::SetNextWindowSize(vue->Size);
    ImGui::Begin("app", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
    ImGui::SetWindowFontScale(2.5f);
    ImGui::TextUnformatted(nom.c_str());
    ImGui::SetWindowFontScale(1.5f);
    ImGui::Text("Version %s", version.empty() ? "inconnue" : version.c_str());
    ImGui::SetWindowFontScale(1.0f);
    ImGui::Spacing();
    ImGui::TextUnformatted("App de démonstration de Velmora Suite.");
    ImGui::Text("Processus %d", static_cast<int>(::getpid()));
    if (ImGui::Button("Quitter")) quitter.store(true);
    ImGui::End();
    ImGui::Render();
    int l = 0, h = 0;
    // Uses the framebuffer size, which on high-DPI screens can differ from the window size.
    glfwGetFramebufferSize(fenetre, &l, &h);
    glViewport(0, 0, l, h);
    glClearColor(0.08f, 0.09f, 0.12f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glfwSwapBuffers(fenetre);
  }

  // Shuts down in the reverse order of setup.
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext();
  glfwDestroyWindow(fenetre);
  glfwTerminate();
  return 0;
}
