// The reference of the resource benchmarks: the minimal window of
// fenetre_minimale.hpp, sleeping in glfwWaitEvents between frames. It links
// nothing of the hub.
//
//   fenetre_minimale        runs until its window is closed (or a signal)
#include "fenetre_minimale.hpp"

int main() {
  if (glfwInit() == 0) return 77;
  GLFWwindow* fenetre = fenetre_minimale::ouvrir();
  if (fenetre == nullptr) return 1;
  glfwSwapInterval(1);
  // A few frames so that ImGui measures its window, then one per event.
  for (int frame = 0; glfwWindowShouldClose(fenetre) == 0; ++frame) {
    if (frame < 3) {
      glfwPollEvents();
    } else {
      glfwWaitEvents();
    }
    fenetre_minimale::dessiner(fenetre);
  }
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext();
  glfwTerminate();
  return 0;
}
