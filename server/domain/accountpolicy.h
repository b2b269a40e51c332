#pragma once
// What the server allows strangers before they have an account, and how much
// mail a client may cause: set once at start-up from the command line.
namespace hbs::server::domain {

struct AccountPolicy {
    // Without SMTP nobody can prove an address: sign-up is closed unless the
    // administrator opens it (the code is then shown to whoever asks).
    bool signUpOpen = false;
    // Mails caused by requests, per hour: per client address, per recipient
    // and in all.
    int mailsPerClientHour = 10;
    int mailsPerTargetHour = 5;
    int mailsPerHour = 200;
    // Codes pending (not yet used or expired), per client address and in all.
    int codesPerClient = 20;
    int codesInAll = 5000;
    int codeLifetimeSecs = 30 * 60;
    int codeTries = 5;  // the fifth wrong code voids it
    // A mailed reset password stays valid this long (or until a sign-in);
    // a further reset within that time mails a reminder, not a new password.
    int resetLifetimeSecs = 24 * 3600;
};

inline AccountPolicy& accountPolicy() {
    static AccountPolicy p;
    return p;
}

}  // namespace hbs::server::domain
