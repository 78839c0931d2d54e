#pragma once

// Numbers of the language-file texts that code shows by itself. The numbers are the
// positions of the texts in every language file and never change.
namespace TextId {
constexpr int ProgramName = 0;
constexpr int Software = 2;
constexpr int Version = 3;
constexpr int Ok = 4;
constexpr int Cancel = 5;
constexpr int About = 7;
constexpr int Minimize = 8;
constexpr int Close = 9;
constexpr int Search = 10;
constexpr int UserName = 12;
constexpr int Password = 13;
constexpr int Filter = 14;
constexpr int UploadingPercent = 27;
constexpr int IpAddress = 32;
constexpr int MediaPort = 33;
constexpr int SubnetMask = 37;
constexpr int Gateway = 38;
constexpr int WebPort = 42;
constexpr int StartIp = 45;
constexpr int LoginInfo = 46;
constexpr int NetworkSettings = 47;
constexpr int NetworkMode = 54;
constexpr int ModeUnknown = 55;
constexpr int ModeDhcp = 56;
constexpr int ModePppoe = 57;
constexpr int ModeStatic = 58;
constexpr int Modify = 59;
constexpr int Reboot = 61;
constexpr int Language = 88;
constexpr int FieldInvalid = 104;
constexpr int Protocol = 136;
constexpr int ProtocolNormal = 137;
constexpr int ProtocolOnvif = 138;
constexpr int Query = 139;
constexpr int Maximize = 164;
constexpr int Restore = 165;
constexpr int ModeWifi = 187;
constexpr int Mode3g = 188;
constexpr int OkButton = 216;
constexpr int AutoRefresh = 262;
constexpr int CompanyWebsite = 296;
constexpr int Settings = 312;
constexpr int DefaultPassword = 313;
} // namespace TextId
