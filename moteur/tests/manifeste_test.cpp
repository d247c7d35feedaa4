// The catalogue manifest: whole documents validated as one, and the fetch
// against a real loopback server.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include <nlohmann/json.hpp>

#include "manifeste.hpp"
#include "support.hpp"

namespace {

using erreur::Erreur;
using J = nlohmann::ordered_json;
using manifeste::Manifest;
using manifeste::Platform;
using Cas = Erreur::Cas;

// Sixty-four lowercase hex digits, a well-formed sha256, so a row that changes another field fails
// only on that field.
const std::string sha_a(64, 'a');

// Concatenates s n times. With a multi-byte "é", the text holds 2n bytes but n characters. The
// limit rows rely on this: "generated 40" is 80 bytes and is accepted, while 41 is rejected with
// "plus de 40 caractères". So limits count characters, not bytes.
std::string repete(std::string_view s, std::size_t n) {
  std::string r;
  for (std::size_t i = 0; i < n; ++i) r += s;
  return r;
}

// The documents of these tests are written as JSON text, parsed when the test
// runs: nested initializer lists of the JSON library take minutes of compiling.
J js(std::string_view texte) { return J::parse(texte); }

// An object of one member, for values made by code (long or repeated texts).
J un(const std::string& cle, J valeur) {
  // Builds the value in code and wraps it as a changes object for avec. This suits long or
  // repeated texts that would be awkward to write inline as JSON.
  J o = J::object();
  o[cle] = std::move(valeur);
  return o;
}

// update replaces whole top-level members, so the merge is shallow. For example, app("kellis",
// {"releases":{"stable":{"linux":5}}}) replaces the entire releases object, and the default
// macos-arm64 release disappears.
J avec(J base, const J& changes) {
  base.update(changes);
  return base;
}

// A release that passes every check: version 1.2.0, size 1000 (within 1 ..= 4 Gio), a 64-hex
// digest, and a dl.brivane.cloud URL that the table shows is an accepted host.
J release(const J& changes = J::object()) {
  return avec(js(R"({"version":"1.2.0","url":"https://dl.brivane.cloud/kellis/1.2.0.dmg","size":1000,"sha256":")" + sha_a + "\"}"),
              changes);
}

// An app whose stable releases are the ones given (Apple silicon's valid one by default).
J app(const std::string& id, const J& changes = J::object()) {
  // The id is assigned after parsing, so any string can be used, including an empty or upper-case
  // one. The changes are merged last, so a "releases" change drops the default Apple-silicon
  // release.
  J a = js(R"({"app":"","status":"available","releases":{"stable":{}}})");
  a["app"] = id;
  a["releases"]["stable"]["macos-arm64"] = release();
  return avec(std::move(a), changes);
}

// Pushes each app into format 1, then merges changes at top level, so a change naming "apps" would
// replace them. Returns text because Manifest::parse takes the document as a string.
std::string doc(const std::vector<J>& apps, const J& changes = J::object()) {
  J d = js(R"({"format":1,"generated":"2024-05-01","apps":[]})");
  for (const J& a : apps) d["apps"].push_back(a);
  d.update(changes);
  return d.dump();
}

// A catalogue with kellis alone, its stable Apple-silicon release changed.
std::string avec_release(const J& changes) {
  // Unlike app(), this merges changes into the release object itself, so the other release fields
  // stay valid.
  J a = app("kellis");
  a["releases"]["stable"]["macos-arm64"] = release(changes);
  return doc({a});
}

// The beta release has size 0, which is invalid. The table expects it to pass when betaInvited is
// false and to fail when it is true, so the beta channel is only validated for invited users.
std::string avec_beta(bool invite) {
  J a = app("kellis");
  a["releases"]["beta"]["macos-arm64"] = release(js(R"({"size":0})"));
  return doc({a}, un("betaInvited", invite));
}

// A valid module file: a name allowed by safe_file_name, a huggingface.co URL and a size of 10.
J fichier(const J& changes = J::object()) {
  return avec(js(R"({"name":"poids.bin","url":"https://huggingface.co/v/poids.bin","size":10,"sha256":")" + sha_a + "\"}"),
              changes);
}

// The key is set after parsing, so empty, upper-case or overlong keys can be tested. Each module
// gets one default file and a two-part macos-arm64 install folder that safe_install_dir accepts.
J module(const std::string& key, const J& changes = J::object()) {
  J m = js(R"({"key":"","app":"kellis","name":"Voix","version":"1.0","status":"available","files":[],
               "installDir":{"macos-arm64":"Velmora Kellis/Voix"}})");
  m["key"] = key;
  m["files"].push_back(fichier());
  return avec(std::move(m), changes);
}

// The voix module with its one file changed.
J module_au_fichier(const J& changes) { return un("files", J::array({fichier(changes)})); }

// A document with no apps, so only module validation can fail.
std::string avec_modules(const std::vector<J>& mods) { return doc({}, un("modules", J(mods))); }

// A document with no apps, so only hub validation can fail.
std::string avec_hub(const J& hub) { return doc({}, un("hub", hub)); }

// The package path carries 2.0.0, matching the hub version "2.0".
// HubFautifAbandonneSansToucherAuReste shows that a path with "/2/" instead gets the hub dropped.
J hub_valide() {
  return js(R"({"version":"2.0","packages":{"macos-arm64":{"url":"https://dl.brivane.cloud/velmora-suite/2.0.0/h.dmg","size":5,"sha256":")" +
            sha_a + "\"}}}");
}

// Pads the valid one-app document with trailing spaces to exactly n bytes. Trailing whitespace is
// accepted ("espaces après"), so size is the only possible fault. n must be at least the
// document's length, otherwise resize cuts the JSON.
std::string de_taille(std::size_t n) {
  std::string d = doc({app("kellis")});
  d.resize(n, ' ');
  return d;
}

// Adds entries "autre1", "autre2", and so on, with an unknown status to kellis. Unknown apps are
// skipped, but they still count toward the 64-app limit, so n is the total count: 65 is refused.
std::string apps_inconnues(std::size_t n) {
  std::vector<J> apps = {app("kellis")};
  for (std::size_t i = 1; i < n; ++i) apps.push_back(avec(js(R"({"app":"","status":"?"})"), un("app", "autre" + std::to_string(i))));
  return doc(apps);
}

// One row of the validation table: a name for the trace, the document text, the expected detail
// and the expected error case.
struct CasDoc {
  const char* nom;
  std::string document;
  std::string attendu;  // empty: accepted; ending with "*": a prefix of the detail
  // Every row expects CatalogueIllisible except "format 2", which expects FormatInconnu.
  Cas cas = Cas::CatalogueIllisible;
};

// The path prefix that release errors carry: app, then channel, then platform.
const std::string k = "kellis.stable.macos-arm64";

// Each row is parsed on its own with a default policy. An empty expected detail means the document
// must be accepted.
TEST(Manifeste, DocumentsDeLaTable) {
  const CasDoc cas[] = {
      // Outline and format probe.
      {"valide", doc({app("kellis")}), ""},
      {"format 2, reste quelconque", R"({"format":2,"apps":"non","hub":5,"x":[1,)" "\n" R"(2],"x":0})", "format 2", Cas::FormatInconnu},
      {"format texte", R"({"format":"1","apps":[]})", "format absent ou non numérique"},
      {"format 1.0", R"({"format":1.0,"apps":[]})", "format absent ou non numérique"},
      {"format -1", R"({"format":-1,"apps":[]})", "format absent ou non numérique"},
      {"format null", R"({"format":null,"apps":[]})", "format absent ou non numérique"},
      {"format absent", R"({"apps":[]})", "format absent ou non numérique"},
      {"format deux fois", R"({"format":1,"format":1,"apps":[]})", "JSON : champ `format` en double*"},
      {"JSON cassé", R"({"format":1,"apps":[})", "JSON : *"},
      {"donnée après", R"({"format":1,"apps":[]} x)", "JSON : *"},
      {"espaces après", "{\"format\":1,\"apps\":[]} \t\r\n", ""},
      {"tableau", R"([1,[]])", "JSON : type invalide : tableau, struct OnlyFormat attendu"},
      {"apps absent", R"({"format":1})", "JSON : champ `apps` absent (struct RawManifest)"},
      {"betaInvited null", doc({}, js(R"({"betaInvited":null})")), "JSON : champ `betaInvited`*"},
      {"modules null", doc({}, js(R"({"modules":null})")), "JSON : champ `modules`*"},
      {"hub null", doc({}, js(R"({"hub":null})")), ""},
      {"1 Mio", de_taille(1'048'576), ""},
      {"imbrication profonde ignorée", R"({"format":1,"apps":[],"x":)" + std::string(500'000, '[') + std::string(500'000, ']') + "}", ""},
      {"1 Mio + 1", de_taille(1'048'577), "plus de 1 Mo"},
      {"generated 40", doc({}, un("generated", repete("é", 40))), ""},
      {"generated 41", doc({}, un("generated", repete("é", 41))), "generated : plus de 40 caractères"},
      // App entries.
      {"clé répétée dans une app ignorée", R"({"format":1,"apps":[{"app":"autre","status":"x","status":"y"}]})",
       "JSON : champ `status` en double (struct RawEntry)"},
      {"type faux dans une app ignorée", doc({js(R"({"app":"autre","status":3})")}), "JSON : champ `status`*"},
      {"app ignorée aux valeurs fausses", doc({js(R"({"app":"Kellis","status":"?","tagline":"a\nb"})"), app("kellis")}), ""},
      {"64 apps", apps_inconnues(64), ""},
      {"65 apps", apps_inconnues(65), "plus de 64 apps"},
      {"kellis deux fois", doc({app("kellis"), app("kellis")}), "app « kellis » en double"},
      {"inconnue deux fois", doc({app("kelis"), app("kelis")}), ""},
      {"statut majuscule", doc({app("kellis", js(R"({"status":"Available"})"))}), "kellis.status : « Available » inconnu"},
      {"statut long", doc({app("kellis", un("status", repete("x", 30)))}), "kellis.status : « " + repete("x", 20) + " » inconnu"},
      {"tagline 121", doc({app("kellis", un("tagline", repete("é", 121)))}), "kellis.tagline : plus de 120 caractères"},
      {"tagline LF", doc({app("kellis", js(R"({"tagline":"a\nb"})"))}), "kellis.tagline : caractère de contrôle"},
      {"description 600 LF", doc({app("kellis", un("description", repete("é\n\t", 200)))}), ""},
      {"testflight vide", doc({app("kellis", js(R"({"testflight":""})"))}),
       "kellis.testflight : lien https://testflight.apple.com/join/<code> attendu"},
      {"testflight valide", doc({app("kellis", js(R"({"testflight":"https://testflight.apple.com/join/Ab3"})"))}), ""},
      {"releases null", doc({app("kellis", js(R"({"releases":null})"))}), ""},
      {"beta non invité", avec_beta(false), ""},
      {"beta invité", avec_beta(true), "kellis.beta.macos-arm64.size : 0 hors de 1 ..= 4 Gio"},
      // Releases.
      {"taille 0", avec_release(js(R"({"size":0})")), k + ".size : 0 hors de 1 ..= 4 Gio"},
      {"taille 4 Gio", avec_release(js(R"({"size":4294967296})")), ""},
      {"taille 4 Gio + 1", avec_release(js(R"({"size":4294967297})")), k + ".size : 4294967297 hors de 1 ..= 4 Gio"},
      {"taille négative", avec_release(js(R"({"size":-1})")), "JSON : champ `size`*"},
      {"taille fractionnaire", avec_release(js(R"({"size":1.5})")), "JSON : champ `size`*"},
      {"sha256 63", avec_release(un("sha256", repete("a", 63))), k + ".sha256 : 64 caractères hexadécimaux attendus"},
      {"sha256 65", avec_release(un("sha256", repete("a", 65))), k + ".sha256 : 64 caractères hexadécimaux attendus"},
      {"sha256 g", avec_release(un("sha256", repete("a", 63) + "g")), k + ".sha256 : 64 caractères hexadécimaux attendus"},
      {"sha256 majuscules", avec_release(un("sha256", repete("ABCDEF", 10) + "0123")), ""},
      {"version illisible", avec_release(un("version", repete("x", 80))), k + ".version : « " + repete("x", 64) + " » n'est pas une version"},
      {"url refusée", avec_release(js(R"({"url":"https://example.com/k.dmg"})")), k + ".url : hôte example.com non autorisé"},
      {"titre 60 accentués", avec_release(un("title", repete("é", 60))), ""},
      {"titre 61 accentués", avec_release(un("title", repete("é", 61))), k + ".title : plus de 60 caractères"},
      {"titre tabulation", avec_release(js(R"({"title":"a\tb"})")), k + ".title : caractère de contrôle"},
      {"titre U+0085", avec_release(js(R"({"title":"a\u0085b"})")), k + ".title : caractère de contrôle"},
      {"titre trop long et contrôle", avec_release(un("title", repete("\n", 61))), k + ".title : plus de 60 caractères"},
      {"notes LF et tab", avec_release(js(R"({"notes":"- un\n\t- deux"})")), ""},
      {"notes CR", avec_release(js(R"({"notes":"un\r\ndeux"})")), k + ".notes : caractère de contrôle"},
      {"date 41", avec_release(un("date", repete("1", 41))), k + ".date : plus de 40 caractères"},
      {"textes null", avec_release(js(R"({"date":null,"title":null,"notes":null,"minOs":null})")), ""},
      {"minOs vide", avec_release(js(R"({"minOs":""})")), ""},
      {"minOs lettre", avec_release(js(R"({"minOs":"14.a"})")), k + ".minOs : « 14.a » n'est pas un numéro de système"},
      {"minOs 17", avec_release(un("minOs", repete("1", 17))), k + ".minOs : plus de 16 caractères"},
      {"clé en plus", avec_release(js(R"({"autre":[1,2]})")), ""},
      {"version null", avec_release(js(R"({"version":null})")), "JSON : champ `version`*"},
      {"url deux fois",
       R"({"format":1,"apps":[{"app":"kellis","status":"soon","releases":{"stable":{"macos-arm64":{"version":"1","url":"https://brivane.cloud/a","url":"https://brivane.cloud/b","size":1,"sha256":")" +
           sha_a + R"("}}}}]})",
       "JSON : champ `url` en double (struct RawRelease)"},
      {"size absent",
       R"({"format":1,"apps":[{"app":"kellis","status":"soon","releases":{"stable":{"windows-x64":{"version":"1","url":"https://brivane.cloud/a","sha256":")" +
           sha_a + R"("}}}}]})",
       "JSON : champ `size` absent (struct RawRelease)"},
      {"windows fautive",
       [] {
         // A valid Apple-silicon release next to a Windows release of size 0. The error names
         // windows-x64, so releases of every known platform are checked, not only the one this
         // machine would use.
         J a = app("kellis");
         a["releases"]["stable"]["windows-x64"] = release(js(R"({"size":0})"));
         return doc({a});
       }(),
       "kellis.stable.windows-x64.size : 0 hors de 1 ..= 4 Gio"},
      {"plateforme inconnue ignorée", doc({app("kellis", js(R"({"releases":{"stable":{"linux":5}}})"))}), ""},
      {"canal stable null", doc({app("kellis", js(R"({"releases":{"stable":null}})"))}), ""},
      // Modules.
      {"module valide", avec_modules({module("voix")}), ""},
      {"clé vide", avec_modules({module("")}), "modules : clé invalide"},
      {"clé 48", avec_modules({module(repete("a", 48))}), ""},
      {"clé 49", avec_modules({module(repete("a", 49))}), "modules : clé invalide"},
      {"clé majuscule", avec_modules({module("Voix")}), "modules : clé invalide"},
      {"clé soulignée", avec_modules({module("v_x")}), "modules : clé invalide"},
      {"module en double", avec_modules({module("voix"), module("voix")}), "module « voix » en double"},
      {"premier d'une app inconnue", avec_modules({module("voix", js(R"({"app":"autre"})")), module("voix")}), ""},
      {"second d'une app inconnue", avec_modules({module("voix"), module("voix", js(R"({"app":"autre"})"))}),
       "module « voix » en double"},
      {"clé invalide avant app inconnue", avec_modules({module("V", js(R"({"app":"autre"})"))}), "modules : clé invalide"},
      {"app inconnue aux valeurs fausses", avec_modules({module("voix", js(R"({"app":"x","name":" ","files":[]})"))}), ""},
      {"nom 80 accentués", avec_modules({module("voix", un("name", repete("é", 80)))}), ""},
      {"nom 81", avec_modules({module("voix", un("name", repete("é", 81)))}), "modules.voix.name : plus de 80 caractères"},
      {"nom blanc", avec_modules({module("voix", js(R"({"name":" \u00A0 "})"))}), "modules.voix.name"},
      {"description LF", avec_modules({module("voix", js(R"({"description":"a\nb"})"))}), "modules.voix.description : caractère de contrôle"},
      {"licence U+0085", avec_modules({module("voix", js(R"({"license":"a\u0085"})"))}), "modules.voix.license : caractère de contrôle"},
      {"slowOn majuscule", avec_modules({module("voix", js(R"({"slowOn":["Apple"]})"))}), "modules.voix.slowOn"},
      {"version module", avec_modules({module("voix", js(R"({"version":"1.2.3.4"})"))}), "modules.voix.version"},
      {"statut module", avec_modules({module("voix", js(R"({"status":"Available"})"))}), "modules.voix.status"},
      {"bientôt sans rien",
       avec_modules({[] {
         // A "soon" module with neither files nor installDir is accepted. The next row shows an
         // available one without installDir is refused.
         J m = module("voix", js(R"({"status":"soon"})"));
         m.erase("files");
         m.erase("installDir");
         return m;
       }()}),
       ""},
      {"disponible sans dossier",
       avec_modules({[] {
         // Only installDir is removed and the default file stays, so the refusal comes from the
         // missing folder alone.
         J m = module("voix");
         m.erase("installDir");
         return m;
       }()}),
       "modules.voix : fichiers ou dossier manquants"},
      {"dossier d'une plateforme inconnue", avec_modules({module("voix", js(R"({"installDir":{"linux":"/etc"}})"))}),
       "modules.voix : fichiers ou dossier manquants"},
      {"dossier refusé", avec_modules({module("voix", js(R"({"installDir":{"macos-arm64":"Velmora/../x"}})"))}), "modules.voix.installDir"},
      {"dossier non texte", avec_modules({module("voix", js(R"({"installDir":{"linux":3}})"))}), "JSON : type invalide*"},
      {"nom de fichier refusé", avec_modules({module("voix", module_au_fichier(avec(js(R"({"url":"https://github.com/a","size":1})"), un("name", repete("é", 45)))))}),
       "modules.voix.files : nom « " + repete("é", 40) + " » refusé"},
      {"fichier en double", avec_modules({module("voix", un("files", J::array({fichier(), fichier()})))}),
       "modules.voix.files : nom « poids.bin » refusé"},
      {"même fichier dans deux modules", avec_modules({module("voix"), module("son")}), ""},
      {"hôte de fichier refusé", avec_modules({module("voix", module_au_fichier(js(R"({"name":"a","url":"https://example.org/a","size":1})")))}),
       "modules.voix.files : hôte example.org non autorisé"},
      {"taille de fichier 0", avec_modules({module("voix", module_au_fichier(js(R"({"name":"a","url":"https://github.com/a","size":0})")))}),
       "modules.voix.files : taille"},
      {"taille de fichier 4 Gio + 1",
       avec_modules({module("voix", module_au_fichier(js(R"({"name":"a","url":"https://github.com/a","size":4294967297})")))}),
       "modules.voix.files : taille"},
      {"empreinte de fichier",
       avec_modules({module("voix", module_au_fichier(js(R"({"name":"a","url":"https://github.com/a","size":1,"sha256":"ab"})")))}),
       "modules.voix.files : sha256"},
      // Hub.
      {"hub valide", avec_hub(hub_valide()), ""},
      {"hub fautif abandonné",
       avec_hub([] {
         // The hub's only package has size 0, yet the document is accepted: a faulty hub is
         // dropped instead of failing the whole parse.
         J h = hub_valide();
         h["packages"]["macos-arm64"]["size"] = 0;
         return h;
       }()),
       ""},
      {"hub sans version", avec_hub(js(R"({"title":"x"})")), "JSON : champ `version` absent (struct RawHub)"},
      {"hub packages null", avec_hub(js(R"({"version":"2","packages":null})")), "JSON : champ `packages`*"},
      {"hub version deux fois", R"({"format":1,"apps":[],"hub":{"version":"1","version":"2"}})", "JSON : champ `version` en double (struct RawHub)"},
      {"paquet sans sha256", avec_hub(js(R"({"version":"2","packages":{"linux":{"url":"x","size":1}}})")),
       "JSON : champ `sha256` absent (struct RawHubPackage)"},
  };
  // SCOPED_TRACE tags every failure with the row name, since all rows share one test.
  for (const CasDoc& c : cas) {
    SCOPED_TRACE(c.nom);
    auto r = Manifest::parse(c.document, {});
    // The error detail is streamed only if the expectation fails, so the message explains why an
    // accepted document was refused.
    if (c.attendu.empty()) {
      EXPECT_TRUE(r.ok()) << r.erreur().detail();
      continue;
    }
    // ASSERT returns from the whole test function, so the first wrongly accepted document stops
    // every later row from being checked.
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.erreur().cas(), c.cas);
    // A trailing '*' is stripped and the rest is compared as a prefix. For example, "JSON : *"
    // matches any parser message, whose wording comes from the JSON library.
    if (c.attendu.ends_with('*')) {
      EXPECT_TRUE(r.erreur().detail().starts_with(c.attendu.substr(0, c.attendu.size() - 1))) << r.erreur().detail();
    } else {
      EXPECT_EQ(r.erreur().detail(), c.attendu);
    }
  }
}

// Checks what a parse keeps, as opposed to the table above, which only checks accept or refuse.
TEST(Manifeste, ContenuRetenu) {
  J a = app("kellis", js(R"({"tagline":"Écrire","testflight":"https://testflight.apple.com/join/Ab3"})"));
  a["releases"]["stable"]["windows-x64"] = release(avec(un("sha256", repete("ABCDEF", 10) + "0123"), js(R"({"minOs":"10.0"})")));
  // The beta version "v1.3-beta.1" is expected to read back as "1.3.0-beta.1": the leading v is
  // dropped and the missing patch number becomes 0.
  a["releases"]["beta"]["macos-arm64"] = release(js(R"({"version":"v1.3-beta.1"})"));
  J h = hub_valide();
  h["packages"]["windows-x64"] = js(R"({"url":"https://dl.brivane.cloud/velmora-suite/2.0.0/h.msi","size":7,"sha256":")" + sha_a + "\"}");
  // A linux package with an invalid URL, size 0 and an empty digest. The hub is still kept with
  // two packages, so unknown platform keys are skipped before any check that would drop the hub.
  h["packages"]["linux"] = js(R"({"url":"invalide","size":0,"sha256":""})");
  // Three entries, of which "inconnue" is unknown and skipped. Two remain, in document order:
  // zindo first, then kellis.
  const std::string texte = doc({js(R"({"app":"zindo","status":"soon"})"), a, js(R"({"app":"inconnue","status":"?"})")},
                                avec(un("modules", J::array({module("voix", js(R"({"slowOn":["cpu","cpu"]})"))})), un("hub", h)));

  for (bool invite : {false, true}) {
    J d = J::parse(texte);
    d["betaInvited"] = invite;
    auto r = Manifest::parse(d.dump(), {});
    ASSERT_TRUE(r.ok()) << r.erreur().detail();
    const Manifest& m = *r;
    EXPECT_EQ(m.beta_invited, invite);
    EXPECT_EQ(m.generated, "2024-05-01");
    ASSERT_EQ(m.apps.size(), 2u);
    EXPECT_EQ(m.apps[0].key, catalogue::AppKey::Zindo);
    EXPECT_EQ(m.apps[0].status, manifeste::Status::Soon);
    EXPECT_TRUE(m.apps[0].stable.vide());
    const manifeste::Entry& e = m.apps[1];
    EXPECT_EQ(e.tagline, "Écrire");
    EXPECT_EQ(e.testflight, "https://testflight.apple.com/join/Ab3");
    ASSERT_TRUE(e.stable.slot(Platform::MacosArm64));
    EXPECT_FALSE(e.stable.slot(Platform::MacosX86_64));
    ASSERT_TRUE(e.stable.slot(Platform::WindowsX64));
    EXPECT_EQ(e.stable.slot(Platform::WindowsX64)->sha256, repete("abcdef", 10) + "0123");
    EXPECT_EQ(e.stable.slot(Platform::WindowsX64)->min_os, "10.0");
    EXPECT_EQ(e.stable.slot(Platform::MacosArm64)->version.fmt(), "1.2.0");
    EXPECT_EQ(e.stable.slot(Platform::MacosArm64)->size, 1000u);
    EXPECT_EQ(e.beta.vide(), !invite);
    if (invite) {
      EXPECT_EQ(e.beta.slot(Platform::MacosArm64)->version.fmt(), "1.3.0-beta.1");
    }
    ASSERT_EQ(m.modules.size(), 1u);
    // Duplicate slowOn values are kept as given, with no merging.
    EXPECT_EQ(m.modules[0].slow_on, (std::vector<modules::Machine>{modules::Machine::Cpu, modules::Machine::Cpu}));
    ASSERT_TRUE(m.hub);
    ASSERT_EQ(m.hub->packages.size(), 2u);
    EXPECT_EQ(m.hub->packages[0].first, Platform::MacosArm64);
    EXPECT_EQ(m.hub->packages[1].first, Platform::WindowsX64);
  }
}

// The package path says "/2/" while the hub version is 2.0. The hub is dropped, but the apps and
// modules still parse.
TEST(Manifeste, HubFautifAbandonneSansToucherAuReste) {
  J h = hub_valide();
  h["packages"]["macos-arm64"]["url"] = "https://dl.brivane.cloud/velmora-suite/2/h.dmg";
  auto r = Manifest::parse(doc({app("kellis")}, avec(un("hub", h), un("modules", J::array({module("voix")})))), {});
  ASSERT_TRUE(r.ok()) << r.erreur().detail();
  EXPECT_FALSE(r->hub);
  EXPECT_EQ(r->apps.size(), 1u);
  EXPECT_EQ(r->modules.size(), 1u);
}

// The same package key twice keeps the later one.
TEST(Manifeste, PaquetDuHubRepeteGardeLeDernier) {
  const std::string p1 = R"({"url":"https://dl.brivane.cloud/velmora-suite/2.0.0/a.dmg","size":1,"sha256":")" + sha_a + "\"}";
  const std::string p2 = R"({"url":"https://dl.brivane.cloud/velmora-suite/2.0.0/b.dmg","size":2,"sha256":")" + sha_a + "\"}";
  // Raw text is needed here, because building the document as an ordered_json object would keep
  // only one of the two "macos-arm64" keys.
  auto r = Manifest::parse(R"({"format":1,"apps":[],"hub":{"version":"2","packages":{"macos-arm64":)" + p1 +
                               R"(,"macos-arm64":)" + p2 + "}}}",
                           {});
  ASSERT_TRUE(r.ok()) << r.erreur().detail();
  ASSERT_TRUE(r->hub);
  ASSERT_EQ(r->hub->packages.size(), 1u);
  // Size 2 belongs to p2, the later of the two packages.
  EXPECT_EQ(r->hub->packages[0].second.size, 2u);
}

// The join code must be 1 to 32 ASCII letters or digits: "Z9" repeated 16 times is 32 characters
// and is accepted, while 33, an empty code, a hyphen or "é" are refused. The scheme must be https,
// and "JOIN" in upper case does not match.
TEST(Manifeste, LienTestflight) {
  const std::string prefixe = "https://testflight.apple.com/join/";
  const std::pair<std::string, bool> cas[] = {
      {prefixe + "a", true},
      {prefixe + repete("Z9", 16), true},
      {prefixe + repete("Z9", 16) + "x", false},
      {prefixe, false},
      {prefixe + "ab-c", false},
      {prefixe + "é", false},
      {"http://testflight.apple.com/join/abc", false},
      {"https://testflight.apple.com/JOIN/abc", false},
  };
  for (const auto& [lien, attendu] : cas) EXPECT_EQ(manifeste::testflight_link(lien), attendu) << lien;
}

// --- fetch against a real loopback server (plain http, allowed by the policy flag).

struct Serveur {
  test_support::ServeurLocal s;
  // Guards the header fields, which the server's threads write and the test reads.
  std::mutex verrou;
  std::string autorisation;
  // Separates an absent Authorization header from one sent with an empty value.
  bool autorisation_vue = false;
  std::string client, accept;
  // Atomic so RefusAvantToutEnvoi can read the count without taking the lock.
  std::atomic<int> requetes{0};
  std::string catalogue = doc({app("kellis")});

  Serveur() {
    // Records the headers of the request being served, overwriting those of the previous one, so
    // the fields always describe the latest request.
    auto noter = [this](const httplib::Request& req) {
      std::lock_guard g(verrou);
      ++requetes;
      autorisation_vue = req.has_header("Authorization");
      autorisation = req.get_header_value("Authorization");
      client = req.get_header_value("X-Client");
      accept = req.get_header_value("Accept");
    };
    s.serveur().Get("/api/labs/suite/catalogue", [this, noter](const httplib::Request& req, httplib::Response& res) {
      noter(req);
      res.set_content(catalogue, "application/json");
    });
    for (int statut : {401, 403, 500}) {
      s.serveur().Get("/" + std::to_string(statut), [noter, statut](const httplib::Request& req, httplib::Response& res) {
        noter(req);
        res.status = statut;
        res.set_content("{}", "application/json");
      });
    }
    // fetch does not follow the redirect: the expected result is Cas::Http with the detail "HTTP
    // 302".
    s.serveur().Get("/redirige", [noter](const httplib::Request& req, httplib::Response& res) {
      noter(req);
      res.set_redirect("/api/labs/suite/catalogue");
    });
    // The whole body is one byte over the 1 Mio limit and is sent with a known length.
    s.serveur().Get("/gros", [noter](const httplib::Request& req, httplib::Response& res) {
      noter(req);
      res.set_content(de_taille(1'048'577), "application/json");
    });
    // A chunked body has no length up front, so the limit has to be enforced while reading. The
    // expected error is the same "plus de 1 Mo" as for /gros.
    s.serveur().Get("/gros-par-morceaux", [noter](const httplib::Request& req, httplib::Response& res) {
      noter(req);
      res.set_chunked_content_provider("application/json", [](std::size_t, httplib::DataSink& sink) {
        const std::string d = de_taille(1'048'577);
        // Writes in 64 KiB pieces and stops as soon as a write fails, which happens when the
        // client has stopped reading.
        for (std::size_t i = 0; i < d.size(); i += 65536) {
          if (!sink.write(d.data() + i, std::min<std::size_t>(65536, d.size() - i))) return false;
        }
        sink.done();
        return true;
      });
    });
    // Every route is registered before the server starts.
    s.demarrer();
  }
  std::string url(const std::string& chemin = "/api/labs/suite/catalogue") const { return s.base() + chemin; }
};

constexpr policy::Policy local{.http_local = true};
const std::string jeton = "jeton-secret-123";

// Checks the headers fetch sends: a Bearer token, X-Client "desktop", and Accept
// "application/json".
TEST(ManifesteFetch, SuccesEtEnTeteAuthorization) {
  Serveur srv;
  auto r = Manifest::fetch(srv.url(), jeton, local);
  ASSERT_TRUE(r.ok()) << r.erreur().detail();
  EXPECT_EQ(r->apps.size(), 1u);
  {
    std::lock_guard g(srv.verrou);
    EXPECT_EQ(srv.autorisation, "Bearer " + jeton);
    EXPECT_EQ(srv.client, "desktop");
    EXPECT_EQ(srv.accept, "application/json");
  }
  // Neither no token nor an empty token sends an Authorization header. Each fetch overwrites
  // autorisation_vue, so the check covers that call only.
  for (std::optional<std::string_view> sans : {std::optional<std::string_view>{}, std::optional<std::string_view>{""}}) {
    ASSERT_TRUE(Manifest::fetch(srv.url(), sans, local).ok());
    std::lock_guard g(srv.verrou);
    EXPECT_FALSE(srv.autorisation_vue);
  }
}

TEST(ManifesteFetch, StatutsEtLimites) {
  Serveur srv;
  struct C {
    std::string chemin;
    Cas cas;
    std::string detail;
  };
  const C cas[] = {
      {"/401", Cas::SessionExpiree, ""},
      {"/403", Cas::AccesInactif, ""},
      {"/500", Cas::Http, "HTTP 500"},
      {"/redirige", Cas::Http, "HTTP 302"},
      {"/gros", Cas::CatalogueIllisible, "plus de 1 Mo"},
      {"/gros-par-morceaux", Cas::CatalogueIllisible, "plus de 1 Mo"},
  };
  for (const C& c : cas) {
    SCOPED_TRACE(c.chemin);
    // Each path is served by a route registered in Serveur's constructor.
    auto r = Manifest::fetch(srv.url(c.chemin), jeton, local);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.erreur().cas(), c.cas);
    EXPECT_EQ(r.erreur().detail(), c.detail);
  }
}

TEST(ManifesteFetch, RefusAvantToutEnvoi) {
  Serveur srv;
  // The policy flag off: plain http is refused before any request.
  auto r = Manifest::fetch(srv.url(), jeton, {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erreur().cas(), Cas::AdresseRefusee);
  EXPECT_EQ(r.erreur().detail(), "http refusé : https obligatoire");
  // A token that would add a header line never leaves.
  auto injecte = Manifest::fetch(srv.url(), "abc\r\nX-Autre: 1", local);
  ASSERT_FALSE(injecte.ok());
  EXPECT_EQ(injecte.erreur().cas(), Cas::SessionExpiree);
  EXPECT_EQ(srv.requetes.load(), 0);
}

TEST(ManifesteFetch, ServeurInjoignable) {
  // Starts a server to get a port, then lets it close at the end of the block, so the fetch below
  // has nothing to connect to.
  int port = 0;
  {
    test_support::ServeurLocal s;
    s.demarrer();
    port = s.port();
  }
  auto r = Manifest::fetch("http://127.0.0.1:" + std::to_string(port) + "/c", jeton, local);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erreur().cas(), Cas::Reseau);
  // The error detail must not contain the token.
  EXPECT_EQ(r.erreur().detail().find(jeton), std::string::npos);
}

}  // namespace
