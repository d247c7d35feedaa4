// Download benchmark: a package served from a loopback server, fetched by
// download_to (download, SHA-256, flush to disk, rename) and by curl -o
// followed by sha256sum on the same file. Best of several runs each.
//
//   telechargement [size in MiB, default 256] [runs, default 5]
#include <fcntl.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "agent_http.hpp"
#include "reseau.hpp"
#include "processus.hpp"
#include "telechargement.hpp"

namespace fs = std::filesystem;
using Horloge = std::chrono::steady_clock;

namespace {

// A value of /proc/self/status, in KiB.
long statut_kio(const char* cle) {
  // Scans the file line by line for one starting with "key:". atol skips the padding and stops at
  // " kB", so "VmRSS:   5120 kB" gives 5120. Returns -1 if the key is never found or the file
  // cannot be read.
  std::ifstream f("/proc/self/status");
  std::string ligne;
  const std::string prefixe = std::string(cle) + ":";
  while (std::getline(f, ligne)) {
    if (ligne.rfind(prefixe, 0) == 0) return std::atol(ligne.c_str() + prefixe.size());
  }
  return -1;
}

// The resident peak restarts from the current size.
void remettre_pic() {
  // On Linux, writing 5 here resets VmHWM to the current resident size, so a later VmHWM read
  // covers only the span after this call.
  std::ofstream f("/proc/self/clear_refs");
  f << "5";
}

// Writes taille bytes of xorshift64 output in 1 MiB blocks and hashes exactly the bytes written.
// The seed is fixed, so every call with the same size yields the same content and the same hex
// digest.
std::string ecrire_paquet(const fs::path& p, std::uint64_t taille) {
  std::ofstream f(p, std::ios::binary);
  EVP_MD_CTX* c = EVP_MD_CTX_new();
  EVP_DigestInit_ex(c, EVP_sha256(), nullptr);
  std::string bloc(1 << 20, '\0');
  std::uint64_t x = 88172645463325252ull;
  for (std::uint64_t ecrit = 0; ecrit < taille; ecrit += bloc.size()) {
    // Each 8-byte step advances the generator once. The whole block is regenerated even when only
    // part of it will be written.
    for (std::size_t i = 0; i < bloc.size(); i += 8) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      std::memcpy(bloc.data() + i, &x, 8);
    }
    // Only the last block is cut short: for taille of 1.5 MiB, the second pass writes and hashes
    // 0.5 MiB, then ecrit reaches 2 MiB and the loop ends.
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(bloc.size(), taille - ecrit));
    f.write(bloc.data(), static_cast<std::streamsize>(n));
    EVP_DigestUpdate(c, bloc.data(), n);
  }
  std::array<std::uint8_t, 32> e{};
  EVP_DigestFinal_ex(c, e.data(), nullptr);
  EVP_MD_CTX_free(c);
  return telechargement::hex_empreinte(e);
}

// The server runs in a child process, so that its memory and threads stay
// out of the figures. Returns its pid and port.
std::pair<pid_t, int> servir(const fs::path& paquet, std::uint64_t taille) {
  // The child only learns its port after binding to whatever port the system picks, so it sends
  // that port back to the parent through this pipe.
  int tube[2];
  if (::pipe(tube) != 0) std::exit(1);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(tube[0]);
    httplib::Server s;
    const int fd = ::open(paquet.c_str(), O_RDONLY | O_CLOEXEC);
    s.Get("/paquet.dmg", [&](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(taille, "application/octet-stream",
                               [fd](std::size_t offset, std::size_t longueur, httplib::DataSink& sink) {
                                 // Each server thread gets its own 1 MiB buffer. pread takes an
                                 // explicit offset, so concurrent responses never share a file
                                 // position. Returning false on a zero read, a failed read or a
                                 // failed sink write ends the response.
                                 static thread_local std::string tampon(1 << 20, '\0');
                                 const ssize_t n = ::pread(fd, tampon.data(), std::min(longueur, tampon.size()),
                                                           static_cast<off_t>(offset));
                                 return n > 0 && sink.write(tampon.data(), static_cast<std::size_t>(n));
                               });
    });
    const int port = s.bind_to_any_port("127.0.0.1");
    if (::write(tube[1], &port, sizeof port) != sizeof port) ::_exit(1);
    ::close(tube[1]);
    // Blocks until the parent's SIGTERM arrives. _exit keeps the child from running the parent's
    // exit handlers and static destructors.
    s.listen_after_bind();
    ::_exit(0);
  }
  ::close(tube[1]);
  int port = 0;
  // A short read, or a port of zero or less (a failed bind), stops the whole benchmark.
  if (::read(tube[0], &port, sizeof port) != sizeof port || port <= 0) std::exit(1);
  ::close(tube[0]);
  return {pid, port};
}

double secondes(Horloge::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t mio = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 256;
  const int essais = argc > 2 ? std::atoi(argv[2]) : 5;
  // Converts MiB to bytes: 256 << 20 = 268435456. A non-numeric argument parses as 0.
  const std::uint64_t taille = mio << 20;

  const char* base = std::getenv("TMPDIR");
  // The pid in the name keeps benchmarks running at the same time out of each other's directories.
  const fs::path dossier = fs::path(base && *base ? base : "/tmp") / ("velmora-bench-" + std::to_string(::getpid()));
  fs::create_directories(dossier);
  const fs::path paquet = dossier / "source.bin";
  manifeste::Release release;
  release.version = *version::Version::parse("1.0.0");
  release.size = taille;
  // The expected digest comes from the generator itself, so download_to verifies against known
  // content.
  release.sha256 = ecrire_paquet(paquet, taille);
  const auto [serveur, port] = servir(paquet, taille);
  release.url = "http://127.0.0.1:" + std::to_string(port) + "/paquet.dmg";
  reseau::initialiser();

  const fs::path cache = dossier / "cache";
  const fs::path copie = dossier / "curl.dmg";
  double nous = 1e9, eux = 1e9;
  long pic_kio = 0;
  int code = 0;
  for (int i = 0; i < essais; ++i) {
    telechargement::Shared etat("bench", std::nullopt, taille);
    remettre_pic();
    // The peak counted is VmHWM minus the resident size just before the call. The largest value
    // over all runs is kept.
    const long avant = statut_kio("VmRSS");
    auto t0 = Horloge::now();
    auto r = telechargement::download_to(etat, release, policy::Policy{.http_local = true}, cache, "dmg");
    const double d = secondes(Horloge::now() - t0);
    pic_kio = std::max(pic_kio, statut_kio("VmHWM") - avant);
    if (!r) {
      std::fprintf(stderr, "échec : %s\n", r.erreur().detail().c_str());
      code = 1;
      break;
    }
    // Deleting each result leaves at most one downloaded copy on disk at a time.
    fs::remove(*r);
    nous = std::min(nous, d);

    t0 = Horloge::now();
    // The competitor's time covers both process launches and the separate hashing pass. Its result
    // counts only if the first 64 characters of sha256sum's output match the expected hex digest.
    auto c = processus::executer("/usr/bin/curl", {"-s", "-o", copie.string(), release.url});
    auto s = processus::executer("/usr/bin/sha256sum", {copie.string()});
    const double e = secondes(Horloge::now() - t0);
    if (!c || !c->reussi() || !s || !s->reussi() || s->sortie.substr(0, 64) != release.sha256) {
      std::fprintf(stderr, "échec de curl ou sha256sum\n");
      code = 1;
      break;
    }
    fs::remove(copie);
    eux = std::min(eux, e);
    std::printf("run %d: download_to %.3f s, curl+sha256sum %.3f s\n", i + 1, d, e);
  }

  ::kill(serveur, SIGTERM);
  ::waitpid(serveur, nullptr, 0);
  std::error_code ec;
  // The error_code overload keeps a failed cleanup from throwing before the exit code is returned.
  fs::remove_all(dossier, ec);
  if (code != 0) return code;
  std::printf("package: %llu MiB, best of %d runs\n", static_cast<unsigned long long>(mio), essais);
  // Throughput is size over best time: 256 MiB in 0.5 s prints 512 MiB/s.
  std::printf("download_to: %.3f s (%.0f MiB/s)\n", nous, static_cast<double>(mio) / nous);
  std::printf("curl -o + sha256sum: %.3f s (%.0f MiB/s)\n", eux, static_cast<double>(mio) / eux);
  std::printf("peak resident memory added during download_to: %.1f MiB\n", static_cast<double>(pic_kio) / 1024.0);
  // A ratio below 1 means download_to beat curl plus sha256sum.
  std::printf("download ratio vs curl+sha256sum: %.2f\n", nous / eux);
  return 0;
}
