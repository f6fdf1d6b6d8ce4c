// An exchange file opened by the open pipeline from a copy in a private
// directory, since the open writes its log beside the file it reads.
#pragma once

#include <filesystem>
#include <iostream>
#include <string>

#include "../support/scratch.h"
#include "schema/schema.h"
#include "viewer/open_pipeline.h"

class OpenedCopy {
  ScratchDir dir_;  // first: it outlives the document reading from it

 public:
  explicit OpenedCopy(const std::filesystem::path& source) {
    RegisterTypes();
    RegisterEntities();
    const std::string path = dir_.Path(source.filename().string());
    std::filesystem::copy_file(source, path);
    document.SetStreamAfterOpen(std::cerr.rdbuf());
    opened = document.OpenStepNcFile(path.c_str());
  }

  StepNcDocument document;
  bool opened = false;
};
