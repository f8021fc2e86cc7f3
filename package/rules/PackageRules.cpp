// The rules of every Office package, and the evidence behind the package
// checks that package/PackageCheck.cpp makes.
#include <array>
#include <map>

#include "package/PackageCheck.h"
#include "package/rules/RuleRun.h"

namespace zindrel::package::rules {

namespace {

// A relationship id a part's XML uses must be one of its own relationships:
// Office resolves r:embed, r:id and the rest only there.
void RelationshipIdsResolve(const Package& pkg, const Facts& facts, Reporter& reporter);

constexpr std::array kRules = {
    Rule{codes::kXmlMalformed, Application::Office, Consequence::OffersRepair, Severity::Error,
         "https://github.com/PHPOffice/PHPWord/issues/1367"},
    Rule{codes::kXmlDtd, Application::Office, Consequence::Opens, Severity::Warning,
         "https://github.com/dotnet/Open-XML-SDK/issues/815"},
    Rule{codes::kRelsTargetMissing, Application::Office, Consequence::OffersRepair, Severity::Error,
         "https://github.com/python-openxml/python-docx/pull/1219"},
    Rule{codes::kRelsDuplicateId, Application::Office, Consequence::OffersRepair, Severity::Error,
         "https://github.com/ASML-Labs/PPTX.jl/issues/63"},
    Rule{codes::kRelsSelfTarget, Application::Office, Consequence::Opens, Severity::Note, "bench/office_refusals.sh"},
    Rule{codes::kMainRelationship, Application::Office, Consequence::Refuses, Severity::Error,
         "bench/office_refusals.sh"},
    Rule{codes::kContentTypeMissing, Application::Office, Consequence::OffersRepair, Severity::Error,
         "https://github.com/paper-instruments/paper-pptx/pull/24"},
    Rule{codes::kOverridePartMissing, Application::Office, Consequence::Opens, Severity::Note,
         "https://github.com/gitbrent/PptxGenJS/issues/1444"},
    Rule{codes::kMainTypeMismatch, Application::Office, Consequence::Refuses, Severity::Error,
         "https://github.com/jmcnamara/excel-writer-xlsx/issues/94"},
    Rule{codes::kManifestUnlisted, Application::LibreOffice, Consequence::Refuses, Severity::Error,
         "https://github.com/jgm/pandoc/issues/1729"},
    Rule{codes::kManifestFileMissing, Application::LibreOffice, Consequence::Opens, Severity::Warning,
         "https://github.com/openpreserve/odf-validator/issues/194"},
    Rule{codes::kMimetypeMismatch, Application::LibreOffice, Consequence::Refuses, Severity::Error,
         "bench/office_refusals.sh"},
    Rule{codes::kPartNotRead, Application::Office, Consequence::Opens, Severity::Note, ""},
    Rule{codes::kRelationshipIdMissing, Application::Office, Consequence::OffersRepair, Severity::Error,
         "https://github.com/dolanmiu/docx/issues/758", 0, nullptr, &RelationshipIdsResolve},
};

void RelationshipIdsResolve(const Package& pkg, const Facts& facts, Reporter& reporter) {
  const Rule* rule = RuleOf(codes::kRelationshipIdMissing);
  std::map<std::string, const RelsPart*> relsOf;
  for (const RelsPart& r : pkg.rels) relsOf.emplace(Lower(r.source), &r);
  // In the parts' order, so that the findings come out the same every run.
  std::vector<std::size_t> parts;
  for (const auto& [part, ids] : facts.relationshipIds) parts.push_back(part);
  std::sort(parts.begin(), parts.end());
  for (std::size_t part : parts) {
    const auto found = relsOf.find(Lower(pkg.parts[part].name));
    const RelsPart* rels = found == relsOf.end() ? nullptr : found->second;
    // Relationships that did not parse are said by their own finding.
    if (rels != nullptr && !rels->sound) continue;
    for (const auto& [id, place] : facts.relationshipIds.at(part)) {
      bool known = false;
      if (rels != nullptr) {
        for (const Relationship& r : rels->relationships) known = known || r.id == id;
      }
      if (!known) reporter.Report(*rule, part, place, {{"id", id}});
    }
  }
}

}  // namespace

std::span<const Rule> PackageRules() { return kRules; }

}  // namespace zindrel::package::rules
