/*
 * Two commands that turn a plain text file into a file of slot texts and back. Each converts its
 * whole input before it writes, so input that fails leaves the output untouched, and gives its
 * warnings only after the output.
 */
#include "command_error.h"
#include "commands.h"
#include "output_file.h"
#include "plain_lines.h"

int run_import(const ImportOptions& options, std::ostream& out, std::ostream& err) {
  const ImportedLines imported = import_plain_lines(options.lines);
  write_output_file(options.texts, text_file_bytes(imported.texts), options.force, out);
  for (const LineWarning& warning : imported.warnings) err << warning_line(options.lines, warning) << '\n';
  return exit_status::ok;
}

int run_export(const ExportOptions& options, std::ostream& out, std::ostream& err) {
  const ExportedLines exported = export_plain_lines(read_editor_texts(options.texts));
  out << exported.text;
  for (const LineWarning& warning : exported.warnings) err << warning_line(options.texts, warning) << '\n';
  return exit_status::ok;
}
