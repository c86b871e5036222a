/*
 * Turns a request's status byte into a fixed phrase that CAspiCD places in log lines and error
 * messages.
 */
#include "cd/AspiTypes.h"

namespace quaverly::cd {

// The phrases are string literals, so the pointer stays valid for the whole run and must not be
// freed.
const char* AspiStatusText(uint8_t status) {
  switch (status) {
    // A device type query that runs out of time reports this phrase, while a timed-out SCSI
    // command reports 0x02.
    case 0x00: return "SRB being processed";
    case 0x01: return "SRB completed without error";
    case 0x02: return "SRB aborted";
    case 0x03: return "Unable to abort SRB";
    case 0x04: return "SRB completed with error";
    case 0x80: return "Invalid ASPI command";
    case 0x81: return "Invalid host adapter number";
    case 0x82: return "SCSI device not installed";
    case 0xE0: return "Invalid parameter set in SRB";
    case 0xE1: return "ASPI manager doesn't support";
    case 0xE2: return "Unsupported Windows mode";
    case 0xE3: return "No ASPI managers";
    case 0xE4: return "ASPI for windows failed init";
    case 0xE5: return "No resources available to execute command";
    case 0xE6: return "Buffer size too big to handle";
    case 0xE7: return "The DLLs/EXEs of ASPI don't version check";
    case 0xE8: return "No host adapters to manager";
    case 0xE9: return "Couldn't allocate resources needed to init";
    case 0xEA: return "Call came to ASPI after PROCESS_DETACH";
    case 0xEB: return "The DLL or other components are installed wrong";
    // Covers unlisted values such as 0x05; CommandError prints the hex status too.
    default: return "Unknow ASPI error";
  }
}

}  // namespace quaverly::cd
