// The threads that serve connections, one connection each: a thread is
// started when no idle one is left, up to a maximum, and kept for the next
// connection. At the maximum the accepting thread waits for one to be free,
// so the connections past it wait in the system's listen queue; meanwhile
// answers end their connections, and the connection that has made the least
// progress is asked to give its thread up (Occupation).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <httplib.h>

#include "flux.hpp"

namespace service {

// The connections being served, as the threads see them. When a new
// connection waits for a thread, the one that has made the least progress
// gives its own up: the connection idle longest between requests, else the
// one that has waited longest on its client (a handshake, a request's head
// or body, a write it does not take), once that wait has lasted a moment
// (`repit`), so that a client that speaks at once is never cut by a crowd
// that keeps reconnecting, and one that takes bytes steadily never at all.
class Occupation {
 public:
  // How long a connection may wait on its client before a new connection
  // may take its thread.
  static constexpr std::chrono::milliseconds repit{250};

  // A new connection waits for a thread: answers end their connections.
  std::atomic<bool> place_demandee{false};

  // A connection, seen for as long as this lives (the connection must
  // outlive it, its transport open).
  class Inscription {
   public:
    Inscription(Occupation& occupation, Flux& flux);
    ~Inscription();
    Inscription(const Inscription&) = delete;
    Inscription& operator=(const Inscription&) = delete;

   private:
    Occupation& occupation_;
    Flux& flux_;
  };

  // Asks the connection that has made the least progress to give its
  // thread up, unless one already was and still has it: true then. False
  // when none may be asked yet; `reessayer` is when one may.
  bool faire_place(Instant maintenant, Instant& reessayer);

 private:
  std::mutex m_;
  std::vector<Flux*> connexions_;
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
