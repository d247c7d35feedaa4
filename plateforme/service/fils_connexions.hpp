// The threads that serve connections, one connection each: a thread is
// started when no idle one is left, up to a maximum, and kept for the next
// connection. At the maximum the accepting thread waits for one to be free,
// so the connections past it wait in the system's listen queue; meanwhile
// the connections see it (Occupation) and give their threads up: the first
// idle one closes, and answers end their connections.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <httplib.h>

namespace service {

// What the connections see of the threads.
struct Occupation {
  // A new connection waits for a thread: answers end their connections, and
  // the first idle connection to take this (back to false) closes and
  // leaves its thread to it.
  std::atomic<bool> place_demandee{false};
};

class FilsDeConnexions final : public httplib::TaskQueue {
 public:
  FilsDeConnexions(std::size_t max, Occupation& occupation) : max_(max < 1 ? 1 : max), occupation_(occupation) {}
  ~FilsDeConnexions() override { shutdown(); }

  void enqueue(std::function<void()> tache) override;
  // Runs what is queued, then joins every thread.
  void shutdown() override;

 private:
  void boucle();

  const std::size_t max_;
  Occupation& occupation_;
  std::mutex m_;
  std::condition_variable travail_;  // a task is queued, or the end
  std::condition_variable place_;    // a thread became free
  std::deque<std::function<void()>> taches_;
  std::vector<std::thread> fils_;
  std::size_t occupes_ = 0;  // tasks queued or running
  std::size_t libres_ = 0;   // threads waiting for a task
  bool fin_ = false;
};

}  // namespace service
