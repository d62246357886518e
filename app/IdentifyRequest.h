#pragma once
// The identification command's rules (catalog/IdentifyRequest.h) and the one
// that reads the automatic-processing run: where its lead object stands
// (identify::LeadPosition, ops/AutoProcessingJob.h).
#include "catalog/IdentifyRequest.h"
#include "ops/AutoProcessingJob.h"
