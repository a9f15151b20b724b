// Queue submission (first cut: the entry points; the queue writer follows).
#include "common/submit.h"

#include <string>

#include "common/dates.h"
#include "common/text.h"

namespace {

MimePartWriter mime_part_writer = nullptr;

}  // namespace

void SetMimePartWriter(MimePartWriter writer) { mime_part_writer = writer; }

std::string MultipartBoundary(const DosDateTime& now) {
  std::string text = "Multipart ";
  text += DayName(now.weekday);
  text += " ";
  text += MonthName(now.month);
  text += " ";
  text += ZeroPad(static_cast<uint32_t>(now.day), 2);
  text += "  ";
  text += ZeroPad(static_cast<uint32_t>(now.hour), 2) + ":" +
          ZeroPad(static_cast<uint32_t>(now.minute), 2) + ":" +
          ZeroPad(static_cast<uint32_t>(now.second), 2);
  text += " ";
  text += NumberText(static_cast<uint32_t>(now.year));
  return text;
}

void SubmitMessage(std::string_view file_name, AttachmentMarkers markers) {
  (void)file_name;
  (void)markers;
  (void)mime_part_writer;
}
