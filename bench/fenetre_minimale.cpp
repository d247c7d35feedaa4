// The reference of the resource benchmarks: a minimal GLFW + Dear ImGui
// program (OpenGL 3.2, ImGui's GLFW and OpenGL 3 backends, its default font)
// with a window of the hub's size showing one line of text, that sleeps in
// glfwWaitEvents between frames. It links nothing of the hub.
//
//   fenetre_minimale        runs until its window is closed (or a signal)
#define GLFW_INCLUDE_NONE
#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

int main() {
  if (glfwInit() == 0) return 77;
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 2);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  GLFWwindow* fenetre = glfwCreateWindow(1200, 800, "Velmora Suite", nullptr, nullptr);
  if (fenetre == nullptr) return 1;
  glfwMakeContextCurrent(fenetre);
  glfwSwapInterval(1);
  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;
  ImGui_ImplGlfw_InitForOpenGL(fenetre, true);
  ImGui_ImplOpenGL3_Init("#version 150");
  // A few frames so that ImGui measures its window, then one per event.
  for (int frame = 0; glfwWindowShouldClose(fenetre) == 0; ++frame) {
    if (frame < 3) {
      glfwPollEvents();
    } else {
      glfwWaitEvents();
    }
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("Velmora Suite");
    ImGui::TextUnformatted("Connecte-toi avec ton compte Brivane.");
    ImGui::End();
    ImGui::Render();
    int l = 0, h = 0;
    glfwGetFramebufferSize(fenetre, &l, &h);
    glViewport(0, 0, l, h);
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glfwSwapBuffers(fenetre);
  }
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext();
  glfwTerminate();
  return 0;
}
