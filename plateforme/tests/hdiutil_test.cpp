// The disk-image stand-in, run as a real process: images made, read, attached
// read-only and detached; encrypted, damaged and hostile images refused
// without leaving anything behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "support.hpp"

namespace fs = std::filesystem;
using test_support::DossierTemporaire;
using test_support::executer_outil_macos;

namespace {

const std::string nom_long = std::string(120, 'n') + ".txt";  // longer than a ustar name field

// A source folder holding a bundle, a long name, a link and modes worth keeping.
fs::path preparer_source(const fs::path& d) {
  const fs::path source = d / "source";
  const fs::path b = source / "Velmora Kellis.app";
  test_support::creer_bundle(b, {.identifiant = "fr.velmorastudio.kellis"});
  test_support::ecrire_fichier(b / "Contents" / "Resources" / nom_long, "long");
  test_support::ecrire_fichier(b / "Contents" / "Resources" / "prive.txt", "privé");
  // Leaves the file at 0600, so its copy must keep a mode narrower than the default.
  fs::permissions(b / "Contents" / "Resources" / "prive.txt", fs::perms::owner_read | fs::perms::owner_write);
  // A relative link to a folder, so the copy must keep it a link rather than a second tree.
  fs::create_directory_symlink("../MacOS", b / "Contents" / "Resources" / "lien");
  return source;
}

processus::Sortie hdiutil(const std::vector<std::string>& arguments) { return executer_outil_macos("hdiutil", arguments); }

// Every attach in these tests uses the same read-only call, so only the mount point and the image
// vary.
processus::Sortie attacher(const fs::path& mp, const fs::path& image) {
  return hdiutil({"attach", "-readonly", "-nobrowse", "-noautoopen", "-mountpoint", mp.string(), image.string()});
}

// One entry as seen by the walk; the defaulted equality compares type, permission bits and content
// together, so two maps from decrire compare whole trees.
struct Noeud {
  fs::file_type type;
  fs::perms mode;
  std::string contenu;  // a file's bytes or a link's target
  bool operator==(const Noeud&) const = default;
};

// Keys are paths relative to the root, so trees in different places compare equal. symlink_status
// records a link as a link, and the iterator by default does not descend through the folder link,
// so its target is not listed twice.
std::map<std::string, Noeud> decrire(const fs::path& racine) {
  std::map<std::string, Noeud> r;
  for (auto it = fs::recursive_directory_iterator(racine); it != fs::recursive_directory_iterator(); ++it) {
    const auto s = it->symlink_status();
    std::string contenu;
    if (s.type() == fs::file_type::regular) contenu = test_support::lire_fichier(it->path());
    if (s.type() == fs::file_type::symlink) contenu = fs::read_symlink(it->path()).string();
    r[fs::relative(it->path(), racine).string()] = {s.type(), s.permissions(), contenu};
  }
  return r;
}

// A ustar header written by hand, for archives our own writer never makes.
std::string en_tete(const std::string& nom, char type, std::size_t taille, const std::string& lien = "") {
  std::string b(512, '\0');
  std::memcpy(b.data(), nom.data(), nom.size());
  std::snprintf(b.data() + 100, 8, "%07o", 0755);
  std::snprintf(b.data() + 108, 8, "%07o", 0);
  std::snprintf(b.data() + 116, 8, "%07o", 0);
  // Size as eleven octal digits and a NUL: a size of 1 gives "00000000001".
  std::snprintf(b.data() + 124, 12, "%011zo", taille);
  std::snprintf(b.data() + 136, 12, "%011o", 0);
  b[156] = type;
  std::memcpy(b.data() + 157, lien.data(), lien.size());
  // The magic "ustar" with its NUL, then the version "00", eight bytes in all.
  std::memcpy(b.data() + 257, "ustar\0" "00", 8);
  // The checksum is summed with its own field counted as eight spaces.
  std::memset(b.data() + 148, ' ', 8);
  unsigned somme = 0;
  for (unsigned char c : b) somme += c;
  // Six octal digits and a NUL fill bytes 148 to 154, leaving byte 155 a space.
  std::snprintf(b.data() + 148, 8, "%06o", somme);
  return b;
}

// Pads the data to the next multiple of 512: one byte of content takes 512, 512 bytes stay 512,
// none takes none.
std::string membre_fichier(const std::string& nom, const std::string& contenu) {
  std::string donnees = contenu;
  donnees.resize((contenu.size() + 511) / 512 * 512, '\0');
  return en_tete(nom, '0', contenu.size()) + donnees;
}

// Two zero blocks mark the end of a tar archive.
const std::string fin_archive(1024, '\0');

}  // namespace

TEST(Hdiutil, ImageCreeeAttacheeEnLectureSeuleEtDetachee) {
  DossierTemporaire d;
  const fs::path source = preparer_source(d.chemin());
  const fs::path image = d / "kellis.dmg";
  const auto cree = hdiutil({"create", "-srcfolder", source.string(), "-o", image.string()});
  ASSERT_TRUE(cree.reussi()) << cree.erreurs;
  EXPECT_EQ(cree.sortie, "created: " + image.string() + "\n");

  const auto chiffree = hdiutil({"isencrypted", image.string()});
  EXPECT_TRUE(chiffree.reussi());
  EXPECT_EQ(chiffree.sortie, "encrypted: no\n");

  // Any tar reader sees the same tree: the format is the standard one.
  const auto liste = processus::executer("/bin/tar", {"-tf", image.string()});
  ASSERT_TRUE(liste.ok());
  EXPECT_NE(liste->sortie.find("Velmora Kellis.app/Contents/Resources/" + nom_long), std::string::npos) << liste->sortie;

  const fs::path mp = d / "montage";
  const auto monte = attacher(mp, image);
  ASSERT_TRUE(monte.reussi()) << monte.erreurs;
  const fs::path copie = mp / "Velmora Kellis.app";
  // Members keep their own modes (a copied bundle must stay movable); the
  // volume's root refuses new entries.
  EXPECT_EQ(decrire(copie), decrire(source / "Velmora Kellis.app"));
  // The mounted root has no owner write bit, while members keep their own modes.
  EXPECT_EQ(fs::status(mp).permissions() & fs::perms::owner_write, fs::perms::none);
  // Times are kept to the second, as on an HFS+ volume.
  struct stat avant, apres;
  ASSERT_EQ(::lstat((source / "Velmora Kellis.app" / "Contents" / "Info.plist").c_str(), &avant), 0);
  ASSERT_EQ(::lstat((copie / "Contents" / "Info.plist").c_str(), &apres), 0);
  // Only seconds are compared; nanoseconds are not expected to match.
  EXPECT_EQ(apres.st_mtim.tv_sec, avant.st_mtim.tv_sec);

  const auto detache = hdiutil({"detach", mp.string()});
  EXPECT_TRUE(detache.reussi()) << detache.erreurs;
  // The mount point was made by attach, so detach removes it.
  EXPECT_FALSE(fs::exists(mp));
  // Detaching what is no longer there fails, even with -force.
  EXPECT_FALSE(hdiutil({"detach", "-force", mp.string()}).reussi());
}

TEST(Hdiutil, PointDeMontageExistant) {
  DossierTemporaire d;
  const fs::path image = d / "kellis.dmg";
  test_support::creer_image(preparer_source(d.chemin()), image);
  const fs::path mp = d / "montage";
  fs::create_directory(mp);
  ASSERT_TRUE(attacher(mp, image).reussi());
  // A second image cannot go where one already is.
  EXPECT_FALSE(attacher(mp, image).reussi());
  EXPECT_TRUE(hdiutil({"detach", "-force", mp.string()}).reussi());
  // The folder made by someone else stays, empty, as after a real unmount.
  EXPECT_TRUE(fs::is_directory(mp));
  EXPECT_TRUE(fs::is_empty(mp));
}

TEST(Hdiutil, DetachNeVidePasUnDossierOrdinaire) {
  DossierTemporaire d;
  test_support::ecrire_fichier(d / "dossier" / "garde.txt", "x");
  const auto r = hdiutil({"detach", (d / "dossier").string()});
  // A folder that is not a mount point is refused, and its content stays.
  EXPECT_FALSE(r.reussi());
  EXPECT_FALSE(r.erreurs.empty());
  EXPECT_TRUE(fs::exists(d / "dossier" / "garde.txt"));
}

TEST(Hdiutil, ImageChiffreeSignaleeEtRefuseeSansPhraseSecrete) {
  DossierTemporaire d;
  const fs::path image = d / "secret.dmg";
  // The third argument makes an image that isencrypted reports as encrypted below.
  test_support::creer_image(preparer_source(d.chemin()), image, true);
  const auto chiffree = hdiutil({"isencrypted", image.string()});
  EXPECT_TRUE(chiffree.reussi());
  EXPECT_EQ(chiffree.sortie, "encrypted: yes\n");
  const auto monte = attacher(d / "montage", image);
  EXPECT_NE(monte.statut, 0);
  EXPECT_NE(monte.erreurs.find("hdiutil: attach failed"), std::string::npos);
  // A refused attach leaves no mount point behind.
  EXPECT_FALSE(fs::exists(d / "montage"));
}

TEST(Hdiutil, CreateNEcrasePasSansOv) {
  DossierTemporaire d;
  const fs::path source = preparer_source(d.chemin());
  test_support::ecrire_fichier(d / "deja.dmg", "garde");
  // Without -ov an existing file is kept byte for byte; with it the file is replaced by a real
  // image.
  EXPECT_FALSE(hdiutil({"create", "-srcfolder", source.string(), "-o", (d / "deja.dmg").string()}).reussi());
  EXPECT_EQ(test_support::lire_fichier(d / "deja.dmg"), "garde");
  EXPECT_TRUE(hdiutil({"create", "-srcfolder", source.string(), "-ov", "-o", (d / "deja.dmg").string()}).reussi());
  EXPECT_EQ(hdiutil({"isencrypted", (d / "deja.dmg").string()}).sortie, "encrypted: no\n");
  // Like the real tool, a name without the extension gets it.
  EXPECT_TRUE(hdiutil({"create", "-srcfolder", source.string(), "-o", (d / "sans").string()}).reussi());
  EXPECT_TRUE(fs::exists(d / "sans.dmg"));
}

TEST(Hdiutil, ImagesEndommageesOuHostilesRefuseesSansRienLaisser) {
  DossierTemporaire d;
  const fs::path image = d / "bonne.dmg";
  test_support::creer_image(preparer_source(d.chemin()), image);
  const std::string bonne = test_support::lire_fichier(image);
  // Ensures the offsets cut or flipped below lie inside the image.
  ASSERT_GT(bonne.size(), 4096u);
  std::string entete_abimee = bonne;
  entete_abimee[512 * 2 + 10] ^= 0x20;  // a name byte of a later header: its checksum no longer matches

  struct Cas {
    std::string nom, octets;
  };
  // Truncated data, a missing end marker, a bad checksum, empty or foreign bytes, names climbing
  // out or absolute, a file written through a link pointing out, a member without its parent
  // folder, a repeated name, a hard link, and members after a single zero block.
  const Cas cas[] = {
      {"tronquee", bonne.substr(0, bonne.size() / 2)},
      {"sans fin", bonne.substr(0, bonne.size() - 1024)},
      {"en-tete abime", entete_abimee},
      {"vide", ""},
      {"pas une image", std::string(4096, 'x')},
      {"remonte", en_tete("../evasion.txt", '0', 0) + fin_archive},
      {"absolu", en_tete((d / "evasion.txt").string(), '0', 0) + fin_archive},
      {"par un lien", en_tete("lien", '2', 0, d.chemin().string()) + membre_fichier("lien/evasion.txt", "x") + fin_archive},
      {"sans dossier parent", membre_fichier("ailleurs/evasion.txt", "x") + fin_archive},
      {"en double", membre_fichier("a.txt", "1") + membre_fichier("a.txt", "2") + fin_archive},
      {"lien dur", en_tete("dur", '1', 0, "a.txt") + fin_archive},
      {"donnees apres la fin", membre_fichier("a.txt", "1") + fin_archive.substr(0, 512) + membre_fichier("b.txt", "2")},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    const fs::path abimee = d / "abimee.dmg";
    test_support::ecrire_fichier(abimee, c.octets);
    const fs::path mp = d / "montage";
    // The mount point is made fresh for each case, as a folder that already exists.
    fs::create_directory(mp);
    const auto r = attacher(mp, abimee);
    EXPECT_EQ(r.statut, 1);
    EXPECT_NE(r.erreurs.find("hdiutil: attach failed - "), std::string::npos) << r.erreurs;
    // Nothing is left in the folder, not even entries read before the fault.
    EXPECT_TRUE(fs::is_empty(mp));
    // No case may write beside the temporary folder.
    EXPECT_FALSE(fs::exists(d / "evasion.txt"));
    // Without a folder to fill, none is left either.
    fs::remove(mp);
    EXPECT_NE(attacher(mp, abimee).statut, 0);
    EXPECT_FALSE(fs::exists(mp));
  }
  // A missing path fails in isencrypted too.
  EXPECT_NE(hdiutil({"isencrypted", (d / "nulle-part.dmg").string()}).statut, 0);
  test_support::ecrire_fichier(d / "texte.dmg", std::string(4096, 'x'));
  const auto inconnue = hdiutil({"isencrypted", (d / "texte.dmg").string()});
  EXPECT_NE(inconnue.statut, 0);
  // An unrecognised file fails and prints no "encrypted:" line.
  EXPECT_TRUE(inconnue.sortie.empty());
}

TEST(Hdiutil, ArchiveDeTarAcceptee) {
  // An image packed by the system's tar (GNU format, "./" names) mounts too.
  DossierTemporaire d;
  const fs::path source = preparer_source(d.chemin());
  const fs::path image = d / "gnu.dmg";
  // Archiving "." makes every member's name start with "./".
  const auto tar = processus::executer("/bin/tar", {"-cf", image.string(), "-C", source.string(), "."});
  ASSERT_TRUE(tar.ok() && tar->reussi());
  ASSERT_TRUE(attacher(d / "montage", image).reussi());
  // Equal counts show every entry arrived despite the "./" prefix.
  EXPECT_EQ(decrire(d / "montage" / "Velmora Kellis.app").size(), decrire(source / "Velmora Kellis.app").size());
  EXPECT_TRUE(hdiutil({"detach", (d / "montage").string()}).reussi());
}
