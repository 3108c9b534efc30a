// Sign-in with a password only, for administrators' accounts.
import { useAgreementGate, AgreementControls } from "./agreement";
import { AuthFooter } from "./AuthFooter";
import { BrandHeader, useDocumentScrollLock } from "./parts";
import { PasswordForm } from "./PasswordForm";

export default function AdminSignIn() {
  const gate = useAgreementGate();
  useDocumentScrollLock();
  return (
    <div className="fixed inset-0 overflow-y-auto bg-background text-foreground" data-testid="page-admin-sign-in">
      <div className="mx-auto flex min-h-full w-full max-w-[380px] flex-col items-center justify-center px-6 py-10">
        <BrandHeader subtitle="Sign in with admin accounts" />
        <div className="mt-8 w-full">
          <PasswordForm gate={gate} />
        </div>
        <AgreementControls gate={gate} />
        <AuthFooter />
      </div>
    </div>
  );
}
