// Threads that take work off the event loops: the requests that may take
// long (a sign-in hashes a password and writes the token file), so that the
// loop that holds the connection goes on serving its others meanwhile, and
// the token file's writes that no request waits for. A fixed set of
// threads, each taking the next task of one queue.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace service {

class Ouvriers {
 public:
  Ouvriers() = default;
  ~Ouvriers() { arreter(); }
  Ouvriers(const Ouvriers&) = delete;
  Ouvriers& operator=(const Ouvriers&) = delete;

  // Starts up to `nombre` threads; how many could be started.
  std::size_t demarrer(std::size_t nombre);
  // Queues a task; it runs at once when no thread could be started.
  void confier(std::function<void()> tache);
  // Runs what is queued, then joins every thread.
  void arreter();

 private:
  void boucle();

  std::mutex m_;
  std::condition_variable travail_;  // a task is queued, or the end
  std::deque<std::function<void()>> taches_;
  std::vector<std::thread> fils_;
  bool fin_ = false;
};

}  // namespace service
