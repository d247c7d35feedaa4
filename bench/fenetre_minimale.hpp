// The reference window of the benchmarks: GLFW, OpenGL 3.2 and Dear ImGui
// with its GLFW and OpenGL 3 backends and its default font, at the hub's
// window size, drawing one line of text. It uses nothing of the hub.
#pragma once

#define GLFW_INCLUDE_NONE
#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

namespace fenetre_minimale {

// The window with ImGui's context and backends; none when GLFW cannot make it.
inline GLFWwindow* ouvrir() {
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 2);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  GLFWwindow* fenetre = glfwCreateWindow(1200, 800, "Velmora Suite", nullptr, nullptr);
  if (fenetre == nullptr) return nullptr;
  glfwMakeContextCurrent(fenetre);
  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;
  ImGui_ImplGlfw_InitForOpenGL(fenetre, true);
  ImGui_ImplOpenGL3_Init("#version 150");
  return fenetre;
}

// One frame: the line of text in a window over the whole display, presented.
inline void dessiner(GLFWwindow* fenetre) {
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

}  // namespace fenetre_minimale
