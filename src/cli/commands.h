// The driver's sub-commands. Each takes the arguments after its own name
// and returns the process's exit status: 0 success, 1 failure, 2 usage.
#pragma once

int RunOpenCommand(int argc, char** argv);
int RunTokensCommand(int argc, char** argv);
int RunSchemaCommand(int argc, char** argv);
int RunTreeCommand(int argc, char** argv);
int RunWriteCommand(int argc, char** argv);
int RunCheckCommand(int argc, char** argv);
int RunShowCommand(int argc, char** argv);
int RunInfoCommand(int argc, char** argv);
int RunRefsCommand(int argc, char** argv);
int RunPlanCommand(int argc, char** argv);
