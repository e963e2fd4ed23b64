#pragma once
// Parameter files as kt7 reads and writes them: read strictly (64 lines of
// value, address and name, nothing guessed), written byte for byte as
// nvservice saves them; the backup a write makes first.
#include "kt7/backup_file.h"
#include "kt7/parameter_input.h"
#include "kt7/parameter_output.h"
#include "kt7/slot_names.h"
