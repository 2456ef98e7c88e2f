#include "pipeline/write/settle.hpp"

#include "pipeline/common/pipeline_helpers.hpp"
#include "pipeline/write/prompt_inputs.hpp"
#include "text/article_polish.hpp"
#include "text/headings.hpp"

namespace quillory::pipeline {

std::vector<std::string> settle_sections(std::vector<writing::ArticleSection>& sections,
                                         records::ContentType content_type,
                                         const text::Language& language) {
  std::vector<std::string> fallbacks = fallback_section_ids(sections);
  text::merge_thin_sections(sections, language, thin_sections_of(content_type));
  if (content_type == records::ContentType::listicle) {
    for (std::size_t k = 0; k < sections.size(); ++k) {
      sections[k].heading = text::renumber_heading(k, sections[k].heading);
    }
  }
  return fallbacks;
}

}  // namespace quillory::pipeline
